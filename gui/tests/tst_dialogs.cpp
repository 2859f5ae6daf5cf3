// The real dialogs behind the window's Dialogs interface, answered from a
// timer while they run modally.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "gui/dialogs.h"
#include "gui/optionsdialog.h"
#include "gui/spinedit.h"
#include "whenmodal.h"

namespace kelvox {

namespace {

// Presses the dialog's Open or Save button. Any question that follows it
// (whether to replace a file, that a file does not exist) is answered No
// and recorded in `asked`.
void pressaccept(QFileDialog* box, bool* asked) {
    *asked = false;
    // Set before accept is invoked: a question would run its own event loop inside that call, and
    // nothing after it could answer. The QPointer turns null once the timer is gone, so the delete
    // below does no harm if the watch has already been destroyed.
    QPointer<QTimer> watch = whenmodal(
        [asked](QWidget* question) {
            *asked = true;
            qobject_cast<QDialog*>(question)->reject();
        },
        box);
    // QFileDialog::accept is protected, so it is called by name through the meta-object. In the
    // same thread the call is direct and has finished when this line returns.
    QMetaObject::invokeMethod(box, "accept");
    delete watch;  // nothing asked: the watch must not outlive `asked`
    // If the dialog did not close, because a question was answered No or the name was refused, it
    // is cancelled here. The modal call in the test then returns false and the test fails instead
    // of hanging.
    if (box->isVisible()) box->reject();
}

// Creates an empty file, or empties an existing one. A failing QVERIFY records the failure but
// returns from this helper only, not from the test that called it.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

// Each private slot is run as one test on the same object, so dir_ and dialogs_ are shared between
// them. A dialog call blocks until it is answered, so whenmodal() must be set up before it. The
// callback notes what it saw in locals, and most checks follow after the call, because a failing
// check inside a lambda leaves only the lambda.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void openTakesATypedNameThatDoesNotExist();
    void openCancelledKeepsTheLastChoice();
    void saveOffersTheGivenNameAndReplacesWithoutAsking();
    void saveTellsTheTypeChosen();
    void saveOpensWithTheTypeGiven();
    void informationHasOneOkButton();
    void messageShowsItsDetail();
    void optionsShowTheSettingsAndOkTakesThem();
    void optionsCancelledChangeNothing();

private:
    QTemporaryDir dir_;
    QtDialogs dialogs_;
};

// A bare name is taken relative to the folder shown, so "typed.txt" comes back as a full path
// under dir_. The file is never created, yet no question may appear.
void TestDialogs::openTakesATypedNameThatDoesNotExist() {
    FileDialog open{dir_.path(), {}, {}};
    QStringList filters;
    bool asked = false;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QFileDialog*>(w);
        QVERIFY(box);
        filters = box->nameFilters();
        QCOMPARE(QDir(box->directory()), QDir(dir_.path()));
        // The object name of the name box in Qt's own file dialog; a native dialog would have no
        // such child to find.
        auto* name = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("typed.txt"));
        pressaccept(box, &asked);
    });
    QVERIFY(dialogs_.openfile(nullptr, open));
    QVERIFY(!asked);
    QCOMPARE(open.filename, dir_.filePath(QStringLiteral("typed.txt")));
    // No filter: every file is offered.
    QVERIFY(filters.size() <= 1);
    if (!filters.isEmpty()) QVERIFY(filters.constFirst().contains(QLatin1Char('*')));
}

// The name set beforehand must survive a cancel, so the caller can go on using its last choice.
void TestDialogs::openCancelledKeepsTheLastChoice() {
    FileDialog open{dir_.path(), {}, dir_.filePath(QStringLiteral("before.txt"))};
    whenmodal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QVERIFY(!dialogs_.openfile(nullptr, open));
    QCOMPARE(open.filename, dir_.filePath(QStringLiteral("before.txt")));
}

// The offered file lies in textdir while the initial folder is dir_, so the directory check shows
// that the folder of the given name wins.
void TestDialogs::saveOffersTheGivenNameAndReplacesWithoutAsking() {
    QTemporaryDir textdir;  // the text's folder, not the initial one
    const QString offered = textdir.filePath(QStringLiteral("call.wav"));
    // The file has to exist, or there would be nothing to replace and the check on `asked` would
    // prove nothing.
    touch(offered);
    // The filter string holds pairs of label and pattern parted by '|'. One pair makes one entry,
    // and only its label reaches the dialog's list.
    FileDialog save{dir_.path(), QStringLiteral("wav file (*.wav)|*.wav"), offered};
    QString shownname;
    QStringList filters;
    bool asked = false;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QFileDialog*>(w);
        QVERIFY(box);
        QCOMPARE(box->acceptMode(), QFileDialog::AcceptSave);
        filters = box->nameFilters();
        QCOMPARE(QDir(box->directory()), QDir(textdir.path()));
        shownname = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        pressaccept(box, &asked);
    });
    QVERIFY(dialogs_.savefile(nullptr, save));
    QVERIFY(!asked);
    QCOMPARE(shownname, QStringLiteral("call.wav"));
    QCOMPARE(filters, QStringList{"wav file (*.wav)"});
    QCOMPARE(save.filename, offered);
}

// filterindex counts the pairs from 1: flac is the second pair, so choosing it gives 2. The typed
// "call" takes the place of the offered "call.wav" and comes back without an extension.
void TestDialogs::saveTellsTheTypeChosen() {
    FileDialog save{dir_.path(), QStringLiteral("wav file (*.wav)|*.wav|flac file (*.flac)|*.flac"),
                    dir_.filePath(QStringLiteral("call.wav"))};
    bool asked = false;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QFileDialog*>(w);
        QVERIFY(box);
        box->selectNameFilter(QStringLiteral("flac file (*.flac)"));
        box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("call"));
        pressaccept(box, &asked);
    });
    QVERIFY(dialogs_.savefile(nullptr, save));
    QCOMPARE(save.filterindex, 2);
    QCOMPARE(save.filename, dir_.filePath(QStringLiteral("call")));  // the window adds the extension
}

// The same count works on the way in: 3 must open the dialog on the third pair, mp3. The selected
// filter is noted before the cancel, which is why savefile() returns false here.
void TestDialogs::saveOpensWithTheTypeGiven() {
    FileDialog save{dir_.path(), QStringLiteral("wav file (*.wav)|*.wav|flac file (*.flac)|*.flac|mp3 file (*.mp3)|*.mp3"),
                    dir_.filePath(QStringLiteral("call.mp3"))};
    save.filterindex = 3;
    QString shown;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QFileDialog*>(w);
        QVERIFY(box);
        shown = box->selectedNameFilter();
        box->reject();
    });
    QVERIFY(!dialogs_.savefile(nullptr, save));
    QCOMPARE(shown, QStringLiteral("mp3 file (*.mp3)"));
}

void TestDialogs::informationHasOneOkButton() {
    QString text, title;
    // The starting values differ from the expected ones, so the checks also fail if the callback
    // never ran.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    dialogs_.information(nullptr, QStringLiteral("kelvox Ver.1.10  notice\r\n\r\nhttps://example.org/"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(title, QStringLiteral("Information"));
    QCOMPARE(buttons, 1);
    // Shown as two lines apart, with no CR drawn as a stray glyph.
    QCOMPARE(text, QStringLiteral("kelvox Ver.1.10  notice\n\nhttps://example.org/"));
}

// The detail is shown as rich text, in which "<a>" would vanish as a tag. The check therefore
// looks for the escaped form, and on failure prints the whole detail.
void TestDialogs::messageShowsItsDetail() {
    QString text, detail;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        text = box->text();
        detail = box->informativeText();
        box->button(QMessageBox::Ok)->click();
    });
    dialogs_.message(nullptr, QStringLiteral("Can't Open File."), QStringLiteral("'/tmp/<a>.txt': No such file."));
    QCOMPARE(text, QStringLiteral("Can't Open File."));
    QVERIFY2(detail.contains(QStringLiteral("&lt;a&gt;.txt")), qPrintable(detail));
}

// Covers both directions: the settings given must show in the controls, and the edits made there
// must come back after OK. Ogg is the starting format because its bitrate box is enabled; the
// change to flac then disables it.
void TestDialogs::optionsShowTheSettingsAndOkTakesThem() {
    OptionSettings options;
    options.effective = 60;
    options.rampms = 5;
    options.signs = SignSet::itu;
    options.format = AudioFileFormat::ogg;
    options.bitrate = 30;
    options.tags.artist = "JA1ZZZ";
    const FormSettings form{800, 100, false};
    // The dialog may be gone once the modal call returns, so its state is copied here, before the
    // callback edits anything.
    struct Shown {
        bool effectiveon = false, bitrateon = false;
        QString effective, ramp, signs, format, bitrate, artist;
    } shown;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<OptionsDialog*>(w);
        QVERIFY(box);
        shown = {box->EffectiveCheck->isChecked(), box->BitrateEdit->isEnabled(), box->EffectiveEdit->text(),
                 box->RampEdit->text(),           box->SignsCombo->currentText(), box->FormatCombo->currentText(),
                 box->BitrateEdit->text(),        box->ArtistEdit->text()};
        box->RampEdit->setText(QStringLiteral("8"));
        // Selects the row with this text, which also fires currentIndexChanged and so runs
        // enablecontrols().
        box->FormatCombo->setCurrentText(QStringLiteral("flac"));
        box->Buttons->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(dialogs_.options(nullptr, form, options));
    QVERIFY(shown.effectiveon && shown.bitrateon);
    QCOMPARE(shown.effective, QStringLiteral("60"));
    QCOMPARE(shown.ramp, QStringLiteral("5"));
    // Only the start of the label counts; the wording after it may change.
    QVERIFY(shown.signs.startsWith(QStringLiteral("itu")));
    QCOMPARE(shown.format, QStringLiteral("ogg"));
    QCOMPARE(shown.bitrate, QStringLiteral("30"));
    QCOMPARE(shown.artist, QStringLiteral("JA1ZZZ"));
    QCOMPARE(options.rampms, 8);
    QCOMPARE(options.format, AudioFileFormat::flac);
    // The box still held "30" when OK was pressed, so the 0 comes from reading the texts for flac,
    // not from an emptied box.
    QCOMPARE(options.bitrate, 0);  // FLAC has none
    // Not edited: 60 went into the box as text and came back as the same number.
    QCOMPARE(options.effective, 60);
}

// The ramp is changed to 8 in the box, but Cancel never reads the texts, so the caller's 5 must
// stay. bitrateon starts as true so that only a really disabled box can make it false.
void TestDialogs::optionsCancelledChangeNothing() {
    OptionSettings options;
    options.rampms = 5;
    bool bitrateon = true;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<OptionsDialog*>(w);
        QVERIFY(box);
        bitrateon = box->BitrateEdit->isEnabled();
        box->RampEdit->setText(QStringLiteral("8"));
        box->Buttons->button(QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(!dialogs_.options(nullptr, FormSettings{}, options));
    QVERIFY(!bitrateon);  // WAV has no bitrate
    QCOMPARE(options.rampms, 5);
}

}  // namespace kelvox

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(kelvox::TestDialogs)
#include "tst_dialogs.moc"
