// The main window, driven headless as a user would: widgets found by name,
// clicked and typed into, with the dialogs and the player answered by fakes.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>
#include <functional>
#include <optional>
#include <sstream>

#include "app/player.h"
#include "cli/cli.h"
#include "gui/dialogs.h"
#include "gui/form1.h"
#include "gui/optionsdialog.h"
#include "gui/spinedit.h"
#include "whenmodal.h"

namespace kelvox {

namespace {

// Scripted answers to the window's questions, and a record of them.
class FakeDialogs : public Dialogs {
public:
    // An answer is not used up: each later open dialog in the same test gets it again until the
    // test changes or resets it. Pressing a button twice therefore needs no second assignment.
    std::optional<QString> openanswer;  // nullopt: cancel
    std::optional<QString> saveanswer;
    // Reaches the window as filterindex, and only when saveanswer is set; a cancelled dialog
    // leaves the window's own index alone.
    int savetype = 1;  // the type chosen in the save dialog, from 1
    std::function<void()> whilesaving;  // runs while the save dialog is up

    QStringList asked;  // "open" and "save", in order
    // Copies taken before the answer is filled in, so they hold what the window proposed (name,
    // folder, filter) and not what the scripted user chose.
    FileDialog shownopen, shownsave;
    // messages and details grow together in message(), so the same index in both belongs to one
    // message. informations is a separate list for the plain notices.
    QStringList messages, details, informations;

    bool openfile(QWidget*, FileDialog& dialog) override {
        asked << QStringLiteral("open");
        shownopen = dialog;
        if (!openanswer) return false;
        dialog.filename = *openanswer;
        return true;
    }
    bool savefile(QWidget*, FileDialog& dialog) override {
        asked << QStringLiteral("save");
        shownsave = dialog;
        // Runs after the request was recorded and before the answer is given, which is the moment
        // when a user could still change the form behind the dialog.
        if (whilesaving) whilesaving();
        if (!saveanswer) return false;
        dialog.filename = *saveanswer;
        dialog.filterindex = savetype;
        return true;
    }
    void message(QWidget*, const QString& text, const QString& detail) override {
        messages << text;
        details << detail;
    }
    void information(QWidget*, const QString& text) override { informations << text; }

    std::optional<OptionSettings> optionsanswer;  // nullopt: cancel
    FormSettings shownform;
    OptionSettings shownoptions;
    // The options argument goes both ways: it comes in with the current settings, which are
    // recorded first, and is overwritten only when there is an answer. After a cancel the caller
    // finds it as it was.
    bool options(QWidget*, const FormSettings& form, OptionSettings& options) override {
        asked << QStringLiteral("options");
        shownform = form;
        shownoptions = options;
        if (!optionsanswer) return false;
        options = *optionsanswer;
        return true;
    }
};

// Records what would be played or opened and starts no program. With watch set, startplay() also
// hands out a Player that stands for a running program. The launcher keeps the write end of the
// Player's pipe and the Player keeps the read end, so the test decides when the program "ends"
// while the window owns the object that tells it so.
class FakeLauncher : public Launcher {
public:
    bool fail = false;
    std::vector<std::string> played, opened;
    // The path is recorded before the failure is decided, so played also holds attempts that
    // failed. An empty list means that the window did not try to play at all.
    bool play(const std::string& wavpath, std::string* err) override {
        played.push_back(wavpath);
        if (fail) *err = "Could not start the player: the program was not found.";
        return !fail;
    }

    // With `watch`, a player that runs until endplayers(), and then ends as
    // `laterfailure` says ("" for well).
    bool watch = false;
    std::string laterfailure;
    // Counts the calls of ended(), so a test can tell that the window asked after the player
    // ended, and not before.
    int endedasked = 0;
    // Goes through play(), so a watched player is recorded like any other. Without watch, *running
    // is left as the caller passed it, and there is no later end to report.
    bool startplay(const std::string& wavpath, std::unique_ptr<RunningProgram>* running,
                   std::string* err) override {
        if (!play(wavpath, err)) return false;
        if (watch) *running = std::make_unique<Player>(*this);
        return true;
    }
    // Closing the last write end makes the read end report end of file, which is how a watcher of
    // endfd() learns that the player is done. The list is cleared because the destructor calls
    // this again, and closing a number twice could hit a descriptor opened in between.
    void endplayers() {
        for (int fd : running_) ::close(fd);
        running_.clear();
    }
    ~FakeLauncher() override { endplayers(); }

private:
    // Its end is the closing of a pipe.
    class Player : public RunningProgram {
    public:
        // pipe() puts the read end in fds_[0] and the write end in fds_[1]. The write end goes to
        // the launcher, so nothing ends until endplayers() is called or the launcher is destroyed.
        explicit Player(FakeLauncher& launcher) : launcher_(launcher) {
            if (::pipe(fds_) != 0) qFatal("no pipe");
            launcher_.running_.push_back(fds_[1]);
        }
        // Closes just the read end. The write end belongs to the launcher's running_, and closing
        // it here as well would close it twice.
        ~Player() override { ::close(fds_[0]); }
        int endfd() const override { return fds_[0]; }
        // The empty string means that the player ended well, so the text in laterfailure decides
        // both the result and the message.
        bool ended(std::string* err) override {
            ++launcher_.endedasked;
            *err = launcher_.laterfailure;
            return err->empty();
        }

    private:
        FakeLauncher& launcher_;
        int fds_[2];
    };
    std::vector<int> running_;

public:
    bool openurl(const std::string& url, std::string* err) override {
        opened.push_back(url);
        if (fail) *err = "Could not start the browser: the program was not found.";
        return !fail;
    }
};

// A file that cannot be opened gives the same empty array as an empty file. Tests that compare two
// results of this function therefore need one of them checked as not empty.
QByteArray readall(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because QVERIFY and QCOMPARE leave a function with a plain return. A failure in
// here counts as a failure of the running test.
void writeall(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

std::uint32_t le32(const QByteArray& b, qsizetype at) {
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts the others in below it: the bytes 58 24 00 00 give
    // 0x2458, which is 9304. The cast keeps a byte of 0x80 or more from being sign-extended over
    // the bits already gathered.
    for (qsizetype i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// A line of International Morse and one of half-width katakana (Wabun).
const QByteArray kText = "cq de ja1abc\r\n\xB1\xB2\xB3 &ar\r\n";

}  // namespace

// Presses the window's own buttons, menus and keys and looks at the files, captions and recorded
// requests that follow. init() gives each test and each data row a new temporary folder, new fakes
// and a new form_. A test scripts the answers first, acts, and then compares. The expected audio
// comes from runcli() through cliwav(), so the window is held to the same bytes as the command
// line. Tests of kept settings open further windows with window(), which share the fakes with
// form_.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The window as it first appears.
    void controls_data();
    void controls();
    void captionsAreNotCut();
    void startsWithTheDesignedSettings();
    void frame();
    void fontIsAJapaneseGothic();
    void tabOrder();
    void menu_data();
    void menu();
    void dialogsAreReady();
    void manualNamesEveryTypeTheSaveDialogOffers();
    void dialogsStartInTheFolderLastUsedWhereTheProgramFolderIsNotWritable();

    // The menu commands.
    void exitClosesTheWindow();
    void supportPageOpensInTheBrowser();
    void aboutText();

    // Conversions.
    void saveWritesWhatTheCliWrites_data();
    void saveWritesWhatTheCliWrites();
    void theSavedNameChoosesTheFormat_data();
    void theSavedNameChoosesTheFormat();
    void playRendersNextToTheTextAndPlaysIt();
    void typedSpeedBelowTheRangeConvertsAtTheMinimum();
    void emptiedFrequencyConvertsAtTheMinimumAndStaysEmpty();
    void settingsAreReadAfterTheSaveDialogCloses();
    void cancellingTheSaveDialogWritesNothing();
    void cancellingTheOpenDialogDoesNothing();
    void missingInputSaysCantOpenFile_data();
    void missingInputSaysCantOpenFile();
    void unreadableInputIsReported();
    void captionIsBusyDuringTheRender();
    void longRenderShowsProgressAndKeepsRepainting();
    void failedRenderIsReportedAndPlaysNothing_data();
    void failedRenderIsReportedAndPlaysNothing();
    void bothButtonsWriteThroughALinkAndKeepIt_data();
    void bothButtonsWriteThroughALinkAndKeepIt();
    void missingPlayerIsReported();
    void playerFailingLaterIsReported_data();
    void playerFailingLaterIsReported();
    void xdgOpenFindingNoProgramIsReported();
    void uncodedCharactersAreNamedAfterTheConversion_data();
    void uncodedCharactersAreNamedAfterTheConversion();

    // Settings that stay, and File > Options.
    void optionsAreKeptAndANewWindowReadsThemBack();
    void cancelledOptionsChangeNothing();
    void theFormsSettingsAreRemembered();
    void theUsersLinesAndWhatKelvoxCliChangedStay();
    void conversionsUseTheOptions();
    void theSaveDialogStartsWithTheChosenFormat();
    void settingsThatCannotBeUsedAreToldAtTheStart();
    void aFileThatCannotBeWrittenIsToldOnce();
    void optionsDialogTakesKeyPresses();

private:
    template <typename T>
    T* child(const char* name) const {
        // A missing widget ends the whole run with its name in the message, so callers can use the
        // result without a null check. T needs a meta-object of its own, both for findChild() and
        // for the class name printed here.
        T* w = form_->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no %s named %s", T::staticMetaObject.className(), name);
        return w;
    }
    QString file(const QString& name) const { return dir_->filePath(name); }
    // The WAV kelvox-cli writes for `input` with these options (or the file
    // `name` says).
    QByteArray cliwav(const QString& input, std::vector<std::string> options,
                      const QString& name = QStringLiteral("by-cli.wav"));
    // A window that keeps its settings in `config`.
    std::unique_ptr<TForm1> window(const QString& config);
    // The names come back sorted, and the expected lists in the tests are written in that order.
    // Folders are included, so an unexpected folder is noticed like an unexpected file.
    QStringList entries() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

    // form_ is built on references to the two fakes, so they must outlive it. Members are
    // destroyed from the last to the first, which keeps that order even when cleanup() did not run
    // to its end.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeDialogs> dialogs_;
    std::unique_ptr<FakeLauncher> launcher_;
    std::unique_ptr<TForm1> form_;
};

void TestWindow::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<FakeDialogs>();
    launcher_ = std::make_unique<FakeLauncher>();
    // No settings path is passed here. Tests that are about the settings file call window() with a
    // path inside the temporary folder.
    form_ = std::make_unique<TForm1>(*dialogs_, *launcher_);
    form_->show();
    form_->activateWindow();
    // Focus and key handling depend on the window being active, and the window system grants that
    // at a time of its own, so the test starts only after it has happened.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestWindow::cleanup() {
    // The reverse of init(): the window goes first because it refers to the fakes, and the folder
    // goes last because the window's files lie in it.
    form_.reset();
    launcher_.reset();
    dialogs_.reset();
    dir_.reset();
}

// Runs the command line in this process with the given options followed by the output and input
// names, and returns the bytes it wrote. A failure is only printed as a warning, and the result is
// then whatever could be read, so callers that need a real file check that it is not empty.
QByteArray TestWindow::cliwav(const QString& input, std::vector<std::string> options, const QString& name) {
    const QString output = file(name);
    options.insert(options.end(), {"-o", QFile::encodeName(output).toStdString(), QFile::encodeName(input).toStdString()});
    std::ostringstream text, errors;
    const int status = runcli(options, {0, 1, &text, &errors, launcher_.get()});
    if (status != 0) qWarning("kelvox-cli failed: %s", errors.str().c_str());
    QByteArray bytes = readall(output);
    // Removed at once, so that a later look at entries() sees the files of the window and not this
    // one.
    QFile::remove(output);
    return bytes;
}

// Builds a second window over the same fakes while form_ stays open, so requests from either end
// up in the same lists. A window that does not become active is a warning here, since QVERIFY
// cannot be used in a function that returns a value.
std::unique_ptr<TForm1> TestWindow::window(const QString& config) {
    auto w = std::make_unique<TForm1>(*dialogs_, *launcher_, QFile::encodeName(config).toStdString());
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get())) qWarning("the window did not become active");
    return w;
}

// ---- The window as it first appears ----

void TestWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<QString>("caption");

    QTest::newRow("Bevel1") << "Bevel1" << QRect(0, 0, 305, 2) << "";
    QTest::newRow("StaticText1") << "StaticText1" << QRect(16, 30, 82, 16) << "Frequency [Hz]";
    QTest::newRow("SpinEdit1") << "SpinEdit1" << QRect(104, 24, 57, 21) << "800";
    QTest::newRow("StaticText2") << "StaticText2" << QRect(16, 78, 80, 16) << "Speed [PARIS]";
    QTest::newRow("SpinEdit2") << "SpinEdit2" << QRect(104, 72, 57, 21) << "100";
    QTest::newRow("Button2") << "Button2" << QRect(200, 24, 97, 25) << "Play";
    QTest::newRow("Button1") << "Button1" << QRect(200, 72, 97, 25) << "Output to .wav";
    QTest::newRow("CheckBox1") << "CheckBox1" << QRect(24, 112, 137, 17) << "44.1kHz, 16bit, stereo";
}

void TestWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, design);
    QFETCH(QString, caption);
    QWidget* w = form_->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), form_->centralWidget());
    // Placed where designed; a caption in a font wider than the designed one
    // may widen its control to the right, never shrink or move it.
    QCOMPARE(w->pos(), design.topLeft());
    QCOMPARE(w->height(), design.height());
    QVERIFY2(w->width() >= design.width(), qPrintable(QString::number(w->width())));
    // The bevel ends here, as it has no text to compare. QLabel is itself a QFrame, so without the
    // second cast the two labels would skip the checks below as well.
    if (qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w)) return;
    // Just the labels and the check box may be wider than designed. A push button or spin box has
    // to match exactly, so Button2 must be 97 wide.
    QVERIFY(w->width() == design.width() || qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w));
    QCOMPARE(w->property("text").toString(), caption);
    QCOMPARE(w->font(), form_->font());
}

void TestWindow::captionsAreNotCut() {
    for (auto* label : {child<QLabel>("StaticText1"), child<QLabel>("StaticText2")}) {
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->contentsRect().width() >= needed, qPrintable(label->objectName()));
        QVERIFY(label->contentsRect().height() >= label->fontMetrics().height());
    }
    // The list is spelled with its type because push buttons and a check box have different
    // pointer types, and a bare list in braces could not be deduced from them.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             child<QPushButton>("Button2"), child<QPushButton>("Button1"), child<QCheckBox>("CheckBox1")}) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        const bool check = qobject_cast<QCheckBox*>(b) != nullptr;
        // The style is asked for the space left to the caption, inside the button's frame or
        // beside the check mark. The full width of the widget would count space that the text
        // cannot use.
        const QRect room =
            b->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, b);
        QVERIFY2(room.width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->objectName()));
    }
}

// Other tests lean on these limits: an emptied frequency converts at 100, and a typed speed of 20
// converts at 25.
void TestWindow::startsWithTheDesignedSettings() {
    auto* frequency = child<SpinEdit>("SpinEdit1");
    auto* speed = child<SpinEdit>("SpinEdit2");
    QCOMPARE(frequency->value(), 800);
    QCOMPARE(frequency->minimum(), 100);
    QCOMPARE(frequency->maximum(), 5000);
    QCOMPARE(speed->value(), 100);
    QCOMPARE(speed->minimum(), 25);
    QCOMPARE(speed->maximum(), 300);
    QVERIFY(!child<QCheckBox>("CheckBox1")->isChecked());
}

void TestWindow::frame() {
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->metaObject()->className(), "TForm1");
    QCOMPARE(form_->windowTitle(), QStringLiteral("kelvox"));
    QCOMPARE(form_->pos(), QPoint(192, 107));
    QCOMPARE(form_->centralWidget()->size(), QSize(309, 145));
    // bottom() is the last row that the menu bar covers, so the central widget has to start on the
    // row right after it.
    QCOMPARE(form_->centralWidget()->y(), form_->menuBar()->geometry().bottom() + 1);
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(form_->minimumSize().width() < 309 && form_->maximumSize().width() > 309);  // resizable
    QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
    // actualSize() never gives more than was asked for but gives less when the icon is smaller, so
    // equality shows that there is a picture of at least this size.
    QCOMPARE(form_->windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));
}

void TestWindow::fontIsAJapaneseGothic() {
    const QFont font = form_->font();
    QCOMPARE(font.family(), QStringLiteral("ＭＳ Ｐゴシック"));
    QCOMPARE(font.pixelSize(), 12);  // 9 points at 96 pixels per inch
    // QFontInfo tells which font is really used. On a machine without the named family that is a
    // substitute, and the substitute has to cover Japanese too.
    const QString shown = QFontInfo(font).family();
    QVERIFY2(QFontDatabase::writingSystems(shown).contains(QFontDatabase::Japanese), qPrintable(shown));
}

// Follows the focus chain from Button2 and notes the widgets that the Tab key would stop at. The
// chain is a ring, so the loop ends when it is back at its start.
void TestWindow::tabOrder() {
    QStringList order;
    QWidget* w = child<QPushButton>("Button2");
    do {
        // The chain also runs through widgets that take no Tab, are hidden, or belong to another
        // window such as a menu. They are left out of the order.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form_.get()) && w->window() == form_.get())
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != child<QPushButton>("Button2"));
    QCOMPARE(order, QStringList({"Button2", "Button1", "SpinEdit1", "SpinEdit2", "CheckBox1"}));
    // The first stop of the order also holds the focus when the window opens.
    QCOMPARE(QApplication::focusWidget(), child<QPushButton>("Button2"));
}

void TestWindow::menu_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("File") << "F1" << "File (&F)" << QStringList{"Options1", "Exit1"}
                          << QStringList{"Options... (&O)", "Exit (&X)"};
    QTest::newRow("Help") << "Help1" << "Help (&H)" << QStringList{"S1", "About1"}
                          << QStringList{"Support Page (&S)", "About (&A)"};
}

void TestWindow::menu() {
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    QFETCH(QStringList, captions);
    auto* bar = child<QMenuBar>("MainMenu1");
    QCOMPARE(form_->menuBar(), bar);
    auto* m = form_->findChild<QMenu*>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    QVERIFY(bar->actions().contains(m->menuAction()));
    QStringList names, texts;
    // Both lists are compared whole and in order, so an added entry fails the row, and so does a
    // separator, which has an empty name.
    for (QAction* a : m->actions()) {
        names << a->objectName();
        texts << a->text();
    }
    QCOMPARE(names, items);
    QCOMPARE(texts, captions);
}

void TestWindow::dialogsAreReady() {
    const QString here = QFile::decodeName(QByteArray::fromStdString(programdir()));
    // The folder ends with a slash, and the dialogs' starting folders are compared with it
    // character by character.
    QVERIFY(here.endsWith(QLatin1Char('/')));
    const FileChoice& open = form_->flow().OpenDialog1;
    const FileChoice& save = form_->flow().SaveDialog1;
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(open.initialdir)), here);
    QCOMPARE(open.filter, std::string());
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(save.initialdir)), here);
    // WAV first, the default, then the compressed formats.
    QCOMPARE(qtfilters(QString::fromStdString(save.filter)),
             QStringList({"wav file (*.wav)", "flac file (*.flac)", "ogg file (*.ogg)", "opus file (*.opus)",
                          "mp3 file (*.mp3)"}));
    QVERIFY(save.filter.starts_with("wav file (*.wav)|*.wav|"));
    // The filter text alternates names and patterns, separated by bars. A name without its pattern
    // gets the pattern added in brackets, with a space for each semicolon, while "wav file
    // (*.wav)" above already shows its pattern and does not get it twice.
    QCOMPARE(qtfilters(QStringLiteral("Text|*.txt;*.log|All|*")), QStringList({"Text (*.txt *.log)", "All (*)"}));
}

void TestWindow::dialogsStartInTheFolderLastUsedWhereTheProgramFolderIsNotWritable() {
    const QString home = file(QStringLiteral("home"));
    // Replaces the folders that the window worked out at its start: a program folder, the
    // statement that it cannot be written to, and a home folder to use instead. The home folder is
    // never created in this test; only its name matters.
    form_->flow().folders = DialogFolders("/usr/bin/", false, QFile::encodeName(home).toStdString());
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(dialogs_->shownopen.initialdir, home + QLatin1Char('/'));

    // The first press has chosen a text in the temporary folder, so both dialogs now start there
    // and no longer at home. The save dialog has no answer and is cancelled, but what it was shown
    // is recorded all the same.
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(dialogs_->shownopen.initialdir, dir_->path() + QLatin1Char('/'));
    QCOMPARE(dialogs_->shownsave.initialdir, dir_->path() + QLatin1Char('/'));
}

void TestWindow::manualNamesEveryTypeTheSaveDialogOffers() {
    const QString manual = QString::fromUtf8(readall(QStringLiteral(KELVOX_WINDOW_MANUAL)));
    QVERIFY(!manual.isEmpty());
    const QStringList parts = QString::fromStdString(form_->flow().SaveDialog1.filter).split(QLatin1Char('|'));
    // Split at the bars, the names stand at the even places and the patterns at the odd ones: 1 is
    // the wav pattern, 3 the flac pattern. Hence the start at 1 and the steps of two.
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        const QString extension = parts[i].mid(1);  // "*.flac" gives ".flac"
        // The extension is looked for between two asterisks, the way the manual marks it, so that
        // a chance mention such as a file name in an example does not count.
        QVERIFY2(manual.contains(QLatin1Char('*') + extension + QLatin1Char('*')), qPrintable(extension));
    }
}

// ---- The menu commands ----

void TestWindow::exitClosesTheWindow() {
    child<QAction>("Exit1")->trigger();
    QVERIFY(!form_->isVisible());
    // The last window to close ends the program.
    QVERIFY(form_->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

void TestWindow::supportPageOpensInTheBrowser() {
    child<QAction>("S1")->trigger();
    QCOMPARE(launcher_->opened, std::vector<std::string>{KELVOX_SUPPORT_URL});
    QVERIFY(dialogs_->messages.isEmpty());

    // Now the browser cannot be started. The detail has to contain the address, so that the user
    // can still open the page by hand.
    launcher_->fail = true;
    child<QAction>("S1")->trigger();
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY(dialogs_->details.constFirst().contains(QStringLiteral(KELVOX_SUPPORT_URL)));
}

void TestWindow::aboutText() {
    child<QAction>("About1")->trigger();
    QCOMPARE(dialogs_->informations.size(), 1);
    const QString text = dialogs_->informations.constFirst();
    const QString head = QStringLiteral("kelvox Ver.1.10  ");
    const QString tail = QStringLiteral("\r\n\r\n" KELVOX_SUPPORT_URL "/");
    QVERIFY2(text.startsWith(head) && text.endsWith(tail), qPrintable(text));
    // Cuts out what stands between the fixed head and tail. Its wording is free, and the checks
    // below hold only its shape: not blank, on one line, and no third space in front.
    const QString notice = text.mid(head.size(), text.size() - head.size() - tail.size());
    QVERIFY(!notice.trimmed().isEmpty());
    QVERIFY(!notice.contains(QLatin1Char('\n')) && !notice.contains(QLatin1Char('\r')));
    QVERIFY(!notice.startsWith(QLatin1Char(' ')));  // exactly two spaces before it
}

// ---- Conversions ----

void TestWindow::saveWritesWhatTheCliWrites_data() {
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("stereo");
    QTest::newRow("defaults") << "800" << "100" << false;
    QTest::newRow("stereo") << "800" << "100" << true;
    QTest::newRow("lowest and fastest") << "100" << "300" << false;
    QTest::newRow("highest and slowest, stereo") << "5000" << "25" << true;
    QTest::newRow("odd values") << "1234" << "57" << false;
}

void TestWindow::saveWritesWhatTheCliWrites() {
    QFETCH(QString, frequency);
    QFETCH(QString, speed);
    QFETCH(bool, stereo);
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    const QString output = file(QStringLiteral("chosen.wav"));
    dialogs_->openanswer = input;
    dialogs_->saveanswer = output;

    // Enters both numbers as a user would, replacing the selected text. The second box still has
    // the focus after the loop; the click on a control below takes it away before the conversion
    // reads the values.
    for (auto [name, value] : {std::pair{"SpinEdit1", frequency}, std::pair{"SpinEdit2", speed}}) {
        auto* box = child<SpinEdit>(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, value);
    }
    // The box starts unchecked, so one click turns stereo on.
    if (stereo) QTest::mouseClick(child<QCheckBox>("CheckBox1"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    QCOMPARE(dialogs_->asked, QStringList({"open", "save"}));
    // The save dialog offers the text's name with the extension .wav.
    QCOMPARE(dialogs_->shownsave.filename, file(QStringLiteral("call.wav")));
    QVERIFY(dialogs_->shownsave.filter.startsWith(QStringLiteral("wav file (*.wav)|*.wav|")));
    QVERIFY(dialogs_->messages.isEmpty());
    std::vector<std::string> options{"-f", frequency.toStdString(), "-s", speed.toStdString()};
    if (stereo) options.push_back("--stereo");
    const QByteArray expected = cliwav(input, options);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readall(output), expected);
    // Only the text and the chosen file remain: the conversion leaves no working file behind, and
    // nothing was written under the offered name call.wav.
    QCOMPARE(entries(), QStringList({"call.txt", "chosen.wav"}));
    QVERIFY(launcher_->played.empty());
}

void TestWindow::theSavedNameChoosesTheFormat_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("type");  // chosen in the dialog: 1 wav, 2 flac, 5 mp3
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");  // the file's first bytes
    QTest::newRow("wav") << "out.wav" << 1 << "out.wav" << QByteArray("RIFF");
    QTest::newRow("another name") << "out.snd" << 1 << "out.snd" << QByteArray("RIFF");
    QTest::newRow("flac") << "out.flac" << 1 << "out.flac" << QByteArray("fLaC");
    QTest::newRow("ogg") << "out.ogg" << 1 << "out.ogg" << QByteArray("OggS");
    QTest::newRow("opus") << "out.opus" << 1 << "out.opus" << QByteArray("OggS");
    QTest::newRow("mp3 in capitals") << "OUT.MP3" << 1 << "OUT.MP3" << QByteArray();
    QTest::newRow("the name's extension, whatever the type")
        << "out.snd" << 2 << "out.snd" << QByteArray("RIFF");
    QTest::newRow("no extension, wav type") << "out" << 1 << "out.wav" << QByteArray("RIFF");
    QTest::newRow("no extension, flac type") << "out" << 2 << "out.flac" << QByteArray("fLaC");
    QTest::newRow("no extension, mp3 type") << "out" << 5 << "out.mp3" << QByteArray();
}

// An extension in the typed name decides the format, and an unfamiliar one such as .snd gives a
// WAV even with the flac type chosen. The type counts only for a name without an extension, and
// then it also completes the name: "out" with type 2 becomes out.flac.
void TestWindow::theSavedNameChoosesTheFormat() {
    QFETCH(QString, typed);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(typed);
    dialogs_->savetype = type;
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join(QLatin1Char('\n'))));
    const QByteArray bytes = readall(file(name));
    if (start.isEmpty()) {
        // An MP3 starts with a frame's sync bits or with its ID3 tag.
        QVERIFY(bytes.startsWith("ID3") || (bytes.size() > 1 && static_cast<unsigned char>(bytes[0]) == 0xFF));
    } else {
        QVERIFY(bytes.startsWith(start));
    }
    // Opus audio is carried in an Ogg container, so the rows for .ogg and .opus begin with the
    // same four bytes. The header name inside tells that the codec is the right one.
    if (name.endsWith(QLatin1String(".opus"))) QVERIFY(bytes.contains("OpusHead"));
    // The text and one output. With a completed name this also rules out a second file under the
    // bare name "out".
    QCOMPARE(entries().size(), 2);
    QVERIFY(entries().contains(name));
}

void TestWindow::playRendersNextToTheTextAndPlaysIt() {
    // The worked example: 'E' at the defaults is 7 units of 662 samples.
    const QString input = file(QStringLiteral("e.txt"));
    writeall(input, "E");
    dialogs_->openanswer = input;
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    // The second press finds e.wav already there and has to replace it without a question.
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);

    QCOMPARE(dialogs_->asked, QStringList({"open", "open"}));  // never a save dialog
    const std::string output = QFile::encodeName(file(QStringLiteral("e.wav"))).toStdString();
    QCOMPARE(launcher_->played, std::vector<std::string>({output, output}));
    const QByteArray wav = readall(file(QStringLiteral("e.wav")));
    // 7 units of 662 samples are 4634 samples. At two bytes each they take 9268 bytes, and the 44
    // bytes of the WAV header make 9312.
    QCOMPARE(wav.size(), 9312);
    // The size field at offset 4 counts what follows it, so it is the file size less 8.
    QCOMPARE(le32(wav, 4), 9304u);
    // Play shows no save dialog but still puts the name it derived where the save dialog keeps its
    // own.
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(form_->flow().SaveDialog1.filename)),
             file(QStringLiteral("e.wav")));
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(form_->flow().OpenDialog1.filename)), input);
}

void TestWindow::typedSpeedBelowTheRangeConvertsAtTheMinimum() {
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    auto* speed = child<SpinEdit>("SpinEdit2");
    speed->setFocus();
    speed->selectAll();
    QTest::keyClicks(speed, QStringLiteral("20"));
    QCOMPARE(speed->text(), QStringLiteral("20"));

    // The press moves the focus out of the speed box first, which clamps 20 to 25, and the click
    // that starts the conversion comes after that. So the shown number and the audio agree.
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(speed->text(), QStringLiteral("25"));
    QCOMPARE(readall(file(QStringLiteral("call.wav"))), cliwav(input, {"-s", "25"}));
    QCOMPARE(launcher_->played.size(), std::size_t{1});
}

void TestWindow::emptiedFrequencyConvertsAtTheMinimumAndStaysEmpty() {
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(QStringLiteral("out.wav"));
    auto* frequency = child<SpinEdit>("SpinEdit1");
    frequency->setFocus();
    frequency->selectAll();
    QTest::keyClick(frequency, Qt::Key_Delete);

    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    // Leaving the box does not fill in a number. The conversion has to take the value, which reads
    // an empty text as the minimum 100, and not the text itself.
    QCOMPARE(frequency->text(), QString());
    QCOMPARE(readall(file(QStringLiteral("out.wav"))), cliwav(input, {"-f", "100"}));
}

void TestWindow::settingsAreReadAfterTheSaveDialogCloses() {
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(QStringLiteral("out.wav"));
    // As if the user changed the settings while the dialog was up.
    dialogs_->whilesaving = [this] {
        child<SpinEdit>("SpinEdit1")->setValue(440);
        child<SpinEdit>("SpinEdit2")->setValue(60);
        child<QCheckBox>("CheckBox1")->setChecked(true);
    };
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(readall(file(QStringLiteral("out.wav"))), cliwav(input, {"-f", "440", "-s", "60", "--stereo"}));
}

void TestWindow::cancellingTheSaveDialogWritesNothing() {
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    // saveanswer is left unset, which the fake treats as Cancel. The open dialog is answered, so
    // the conversion gets as far as the question for the name and stops there.
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(dialogs_->asked, QStringList({"open", "save"}));
    QCOMPARE(entries(), QStringList{"call.txt"});
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(form_->windowTitle(), QStringLiteral("kelvox"));
}

void TestWindow::cancellingTheOpenDialogDoesNothing() {
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    // Each button asks for a text once; without one, the save button does not go on to ask for a
    // name.
    QCOMPARE(dialogs_->asked, QStringList({"open", "open"}));
    QVERIFY(dialogs_->messages.isEmpty());
    QVERIFY(launcher_->played.empty());
    QVERIFY(entries().isEmpty());
}

void TestWindow::missingInputSaysCantOpenFile_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("play") << "Button2";
    QTest::newRow("save") << "Button1";
}

void TestWindow::missingInputSaysCantOpenFile() {
    QFETCH(QString, button);
    dialogs_->openanswer = file(QStringLiteral("typed name.txt"));
    dialogs_->saveanswer = file(QStringLiteral("out.wav"));
    QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(dialogs_->messages, QStringList{"Can't Open File."});
    QVERIFY(dialogs_->details.constFirst().contains(QStringLiteral("typed name.txt")));
    // An answer for the save dialog is ready but not asked for: the input is opened before the
    // user is troubled with a name.
    QCOMPARE(dialogs_->asked, QStringList{"open"});
    QVERIFY(launcher_->played.empty());
    QVERIFY(entries().isEmpty());
}

void TestWindow::unreadableInputIsReported() {
    // A folder opens but cannot be read as a text.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("notes")));
    dialogs_->openanswer = file(QStringLiteral("notes"));
    dialogs_->saveanswer = file(QStringLiteral("out.wav"));
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(dialogs_->messages.constFirst().contains(file(QStringLiteral("notes"))),
             qPrintable(dialogs_->messages.constFirst()));
    // Reading the text comes before the save dialog as well, so a failure there is told right
    // after the text was chosen.
    QCOMPARE(dialogs_->asked, QStringList{"open"});
    QCOMPARE(entries(), QStringList{"notes"});
}

void TestWindow::captionIsBusyDuringTheRender() {
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    const QString output = file(QStringLiteral("call.wav"));
    dialogs_->openanswer = input;
    // The state at the moment of one caption change: the caption, whether the WAV exists yet, and
    // the override cursor, or nullopt when there is none.
    struct Seen {
        QString caption;
        bool written;
        std::optional<Qt::CursorShape> cursor;
    };
    QList<Seen> seen;
    // The signal is handled inside the call that sets the title, so each entry shows what was true
    // at that very step and not afterwards.
    connect(form_.get(), &QWidget::windowTitleChanged, this, [&](const QString& caption) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.append({caption, QFile::exists(output),
                     cursor ? std::optional(cursor->shape()) : std::nullopt});
    });
    // A clock that stands still: however slow the machine, no progress shows.
    form_->flow().clock = [] { return std::chrono::steady_clock::time_point{}; };
    // Override cursors form a stack. The window has to put its own on top and take only that one
    // off again, so the cross is back afterwards; the test removes its own entry below.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);  // whatever was there before
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    const Qt::CursorShape after = QGuiApplication::overrideCursor()->shape();
    QGuiApplication::restoreOverrideCursor();

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].caption, QStringLiteral("kelvox - busy"));
    // The busy caption comes before the output exists, and the plain caption returns only when the
    // file is written.
    QVERIFY(!seen[0].written);
    QCOMPARE(seen[0].cursor, std::optional(Qt::WaitCursor));
    QCOMPARE(seen[1].caption, QStringLiteral("kelvox"));
    QVERIFY(seen[1].written);
    // By the time the caption is plain again, the wait cursor is already gone.
    QCOMPARE(seen[1].cursor, std::optional(Qt::CrossCursor));
    QCOMPARE(after, Qt::CrossCursor);
    QCOMPARE(launcher_->played.size(), std::size_t{1});
}

void TestWindow::longRenderShowsProgressAndKeepsRepainting() {
    // Many signs, so that the render comes in pieces; the clock runs
    // a second at each look, so that each piece is shown.
    const QString input = file(QStringLiteral("long.txt"));
    // 1000 signs at the highest speed, saved through Button1 so that no player is involved.
    writeall(input, QByteArray(1000, '5'));
    child<SpinEdit>("SpinEdit2")->setValue(300);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(QStringLiteral("long.wav"));
    auto now = std::chrono::steady_clock::time_point{};
    // Each call moves the time on by one second and returns it, so the amount of time seen by the
    // flow depends on how often it looks and not on the machine.
    form_->flow().clock = [&now] { return now += std::chrono::seconds(1); };
    QStringList captions;
    bool handledwhilebusy = false;
    QObject scope;  // a call still queued at the end goes with it
    connect(form_.get(), &QWidget::windowTitleChanged, &scope, [&](const QString& caption) {
        captions << caption;
        const auto look = [&] {
            handledwhilebusy = form_->windowTitle().startsWith(QStringLiteral("kelvox - busy"));
        };
        // Queued at the first caption, so it runs when events are next handled. If that is during
        // the render, the title still begins with the busy text. If the render blocked all events,
        // it would run after the click, find the plain title and leave the flag false.
        if (captions.size() == 1) QMetaObject::invokeMethod(&scope, look, Qt::QueuedConnection);
    });
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(QFile::exists(file(QStringLiteral("long.wav"))));

    // At least four captions: the busy one, one percentage on the way, 100% and the plain one.
    // Fewer would mean that no progress was seen between start and end.
    QVERIFY2(captions.size() >= 4, qPrintable(captions.join(QLatin1Char('|'))));
    QCOMPARE(captions.constFirst(), QStringLiteral("kelvox - busy"));
    QCOMPARE(captions.constLast(), QStringLiteral("kelvox"));
    QCOMPARE(captions.at(captions.size() - 2), QStringLiteral("kelvox - busy 100%"));
    int before = 0;
    for (qsizetype i = 1; i + 1 < captions.size(); ++i) {
        static const QRegularExpression shape(QStringLiteral("^kelvox - busy (\\d+)%$"));
        const QRegularExpressionMatch m = shape.match(captions[i]);
        QVERIFY2(m.hasMatch(), qPrintable(captions[i]));
        // Starting from 0 and comparing strictly, this refuses a caption of 0% and the same
        // percentage twice, besides any step back.
        QVERIFY(m.captured(1).toInt() > before);
        before = m.captured(1).toInt();
    }
    // Events that came during the render were handled during it.
    QVERIFY(handledwhilebusy);
}

void TestWindow::failedRenderIsReportedAndPlaysNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("saveto");   // empty in play mode
    QTest::addColumn<QString>("blocker");  // a folder made beforehand
    QTest::addColumn<QString>("named");    // the file the message names

    QTest::newRow("save into a missing folder") << "Button1" << "call.txt" << "missing/out.wav" << ""
                                                << "missing/out.wav";
    // Here the output would replace the text it is made from, so the conversion has to be refused
    // before anything is written.
    QTest::newRow("save over the text itself") << "Button1" << "call.txt" << "call.txt" << "" << "call.txt";
    // Play derives the name of the WAV from the text's name. For call.wav that gives the text
    // itself, which is the same clash without a save dialog.
    QTest::newRow("play a text named .wav") << "Button2" << "call.wav" << "" << "" << "call.wav";
    QTest::newRow("play where a folder has the name") << "Button2" << "call.txt" << "" << "call.wav"
                                                      << "call.wav";
}

void TestWindow::failedRenderIsReportedAndPlaysNothing() {
    QFETCH(QString, button);
    QFETCH(QString, input);
    QFETCH(QString, saveto);
    QFETCH(QString, blocker);
    QFETCH(QString, named);
    writeall(file(input), kText);
    if (!blocker.isEmpty()) QVERIFY(QDir(dir_->path()).mkdir(blocker));
    // Taken after the blocking folder was made and before the button is pressed. The same list
    // afterwards shows that a failed render leaves no partial or temporary file.
    const QStringList before = entries();
    dialogs_->openanswer = file(input);
    if (!saveto.isEmpty()) dialogs_->saveanswer = file(saveto);

    QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(dialogs_->messages.constFirst().contains(file(named)), qPrintable(dialogs_->messages.constFirst()));
    QVERIFY(launcher_->played.empty());
    QCOMPARE(entries(), before);
    QCOMPARE(readall(file(input)), kText);  // the text is untouched
    QCOMPARE(form_->windowTitle(), QStringLiteral("kelvox"));
    // The wait cursor has to be taken off on the way out of a failure too. A null pointer means
    // that no override is left on the stack.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestWindow::bothButtonsWriteThroughALinkAndKeepIt_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("output");  // a link to audio/real.wav
    QTest::newRow("play") << "Button2" << "e.wav";
    QTest::newRow("save") << "Button1" << "chosen.wav";
}

void TestWindow::bothButtonsWriteThroughALinkAndKeepIt() {
    QFETCH(QString, button);
    QFETCH(QString, output);
    const QString input = file(QStringLiteral("e.txt"));
    writeall(input, "E");
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("audio")));
    // The link points to a file that does not exist yet, in a folder that does. The relative
    // target counts from the folder of the link, not from the current folder of the test.
    QCOMPARE(::symlink("audio/real.wav", QFile::encodeName(file(output)).constData()), 0);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(output);

    QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton);
    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join(QLatin1Char('\n'))));
    // Still a link: the audio went into the file behind it. Putting a finished file in place of
    // the name would have turned the link into an ordinary file.
    QVERIFY(QFileInfo(file(output)).isSymLink());
    QCOMPARE(QFileInfo(file(output)).symLinkTarget(), file(QStringLiteral("audio/real.wav")));
    // The worked example: 'E' at the defaults is 7 units of 662 samples.
    QCOMPARE(readall(file(QStringLiteral("audio/real.wav"))).size(), 9312);
    QStringList expected{QStringLiteral("audio"), QStringLiteral("e.txt"), output};
    // Where the output belongs in the list depends on the row: e.wav comes after e.txt, chosen.wav
    // before it. Sorting brings the expected list into the order of entries().
    expected.sort();
    QCOMPARE(entries(), expected);
}

void TestWindow::missingPlayerIsReported() {
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    launcher_->fail = true;
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(dialogs_->messages.size(), 1);
    // The detail names the file that was written, so the user knows what to open in another
    // player.
    QVERIFY(dialogs_->details.constFirst().contains(file(QStringLiteral("call.wav"))));
    QVERIFY(QFile::exists(file(QStringLiteral("call.wav"))));  // the WAV stays for another player
}

void TestWindow::playerFailingLaterIsReported_data() {
    QTest::addColumn<QString>("failure");  // what the player says when it ends
    QTest::newRow("ends well") << "";
    QTest::newRow("finds no program") << "No program to play the audio was found.";
}

void TestWindow::playerFailingLaterIsReported() {
    QFETCH(QString, failure);
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    launcher_->watch = true;
    // Set before the button is pressed, but read only when the window asks ended(), after the pipe
    // was closed.
    launcher_->laterfailure = failure.toStdString();
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    // The window does not wait for the player.
    QCOMPARE(launcher_->played.size(), std::size_t{1});
    // The player still counts as running here, because its pipe is open. The window has its normal
    // caption back and has not asked how the player ended.
    QCOMPARE(launcher_->endedasked, 0);
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(form_->windowTitle(), QStringLiteral("kelvox"));

    launcher_->endplayers();
    // Runs the event loop until the window has noticed the closed pipe and asked. The count has to
    // be 1 after one end.
    QTRY_COMPARE(launcher_->endedasked, 1);
    if (failure.isEmpty()) {
        QVERIFY(dialogs_->messages.isEmpty());
    } else {
        QCOMPARE(dialogs_->messages, QStringList{failure});
        QVERIFY(dialogs_->details.constFirst().contains(file(QStringLiteral("call.wav"))));
    }
    QVERIFY(QFile::exists(file(QStringLiteral("call.wav"))));  // the WAV stays for another player
}

void TestWindow::xdgOpenFindingNoProgramIsReported() {
    // The real launcher, with an xdg-open that finds nothing, as on a
    // machine without a desktop: it says so on standard error only.
    QTemporaryDir bin;
    writeall(bin.filePath(QStringLiteral("xdg-open")),
             "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    QVERIFY(QFile::setPermissions(bin.filePath(QStringLiteral("xdg-open")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Only the folder with the stand-alone script is searched, so no player or real xdg-open of
    // the machine can be found. The script itself works with this PATH: its shell is named by full
    // path, and echo and exit are built into it.
    qputenv("PATH", QFile::encodeName(bin.path()));
    // Puts PATH back on every way out, including the early return of a failed check; otherwise the
    // tests that follow would run with the shortened one.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    SystemLauncher launcher(QFile::encodeName(bin.path() + QLatin1Char('/')).toStdString());
    TForm1 form(*dialogs_, launcher);
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;

    // Calls the handler directly, since this local form is never shown and has no need to be
    // active.
    form.Button2Click();
    // xdg-open starts well and fails only when it ends, so the message comes later, through the
    // event loop.
    QTRY_COMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(dialogs_->messages.constFirst().contains(QStringLiteral("xdg-open")),
             qPrintable(dialogs_->messages.constFirst()));
    QVERIFY(dialogs_->details.constFirst().contains(file(QStringLiteral("call.wav"))));
    QVERIFY(QFile::exists(file(QStringLiteral("call.wav"))));
}

void TestWindow::uncodedCharactersAreNamedAfterTheConversion_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("play");
    QTest::addColumn<QString>("named");  // "" for a text that is all sent
    QTest::addColumn<bool>("nothingsent");
    // UTF-8: ガ is sent as ｶﾞ; the small ッ and the slash have no code.
    QTest::newRow("utf-8, save") << QByteArray("ガ漢/漢") << false << QStringLiteral("漢 ×2, / ×1") << false;
    QTest::newRow("utf-8, play") << QByteArray("ガ漢/漢") << true << QStringLiteral("漢 ×2, / ×1") << false;
    QTest::newRow("all sent") << kText << false << QString() << false;
    // Texts with nothing to key still give a file, and the notice then says so even though there
    // is no character to name.
    QTest::newRow("empty, save") << QByteArray() << false << QString() << true;
    QTest::newRow("blanks, play") << QByteArray("  \r\n ") << true << QString() << true;
    QTest::newRow("nothing with a code") << QByteArray("漢/漢") << false << QStringLiteral("漢 ×2, / ×1") << true;
    // Latin-1 read as code page 932: the pair 0xFC 0xDF is no character, and
    // the message says which encoding the text is probably in.
    QTest::newRow("another encoding") << QByteArray("Gr\xFC\xDF" "e aus M\xFC" "nchen") << false
                                      << QStringLiteral("\nThe text is probably in another encoding than code page "
                                                        "932; try reading it with --encoding windows-1252.")
                                      << false;
}

void TestWindow::uncodedCharactersAreNamedAfterTheConversion() {
    QFETCH(QByteArray, text);
    QFETCH(bool, play);
    QFETCH(QString, named);
    QFETCH(bool, nothingsent);
    const QString input = file(QStringLiteral("kana.txt"));
    writeall(input, text);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(QStringLiteral("kana.wav"));
    QTest::mouseClick(child<QPushButton>(play ? "Button2" : "Button1"), Qt::LeftButton);
    QVERIFY(QFile::exists(file(QStringLiteral("kana.wav"))));  // a short silence when nothing was sent
    QVERIFY(dialogs_->messages.isEmpty());
    // Everything was sent, so no notice may appear, and the checks below do not apply.
    if (named.isEmpty() && !nothingsent) {
        QVERIFY(dialogs_->informations.isEmpty());
        return;
    }
    QCOMPARE(dialogs_->informations.size(), 1);
    const QString said = dialogs_->informations.constFirst();
    // An empty named is contained in any text, so for the rows without a character to name the
    // check on the next line is the one that counts.
    QVERIFY2(said.contains(named), qPrintable(said));
    QCOMPARE(said.contains(QStringLiteral("Nothing was keyed")), nothingsent);
}

// ---- Settings that stay, and File > Options ----

OptionSettings someoptions() {
    // Eight settings, each of which has its own line in the file that
    // optionsAreKeptAndANewWindowReadsThemBack() expects. conversionsUseTheOptions() and
    // theSaveDialogStartsWithTheChosenFormat() spell the same values as command-line options, so a
    // change here has to be made in those places too.
    OptionSettings o;
    o.effective = 60;
    o.rampms = 5;
    o.signs = SignSet::itu;
    o.wabunswitch = true;
    o.format = AudioFileFormat::mp3;
    o.bitrate = 32;
    o.tags.title = "Lesson 1";
    o.tags.artist = "JA1ZZZ";
    return o;
}

void TestWindow::optionsAreKeptAndANewWindowReadsThemBack() {
    // Neither of the two folders in this path exists yet, so the first save has to create them.
    const QString config = file(QStringLiteral("config/kelvox/kelvox.conf"));
    auto first = window(config);
    dialogs_->optionsanswer = someoptions();
    first->findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    QCOMPARE(dialogs_->asked, QStringList{"options"});
    // The first time: the defaults, for the form as it stands.
    QVERIFY(dialogs_->shownoptions == OptionSettings{});
    // Frequency, speed and stereo in this order, as the form shows them at its start. They still
    // have their starting values, and the file checked next has no lines for them.
    QVERIFY(dialogs_->shownform == (FormSettings{800, 100, false}));
    QCOMPARE(readall(config), QByteArray("effective = 60\nramp = 5\nsigns = itu\nwabun-switch = yes\nformat = mp3\n"
                                         "bitrate = 32\ntitle = Lesson 1\nartist = JA1ZZZ\n"));
    // The first window is gone before the second one is built, so what the second shows can have
    // come only from the file.
    first.reset();

    auto second = window(config);
    // Cancel this time: the dialog is opened just to record what the window passes in.
    dialogs_->optionsanswer.reset();
    second->findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    QVERIFY(dialogs_->shownoptions == someoptions());
    QVERIFY(dialogs_->messages.isEmpty());
}

void TestWindow::cancelledOptionsChangeNothing() {
    const QString config = file(QStringLiteral("kelvox.conf"));
    writeall(config, "# mine\nramp = 5\n");
    auto w = window(config);
    dialogs_->optionsanswer.reset();  // Cancel
    w->findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    QCOMPARE(dialogs_->asked, QStringList{"options"});
    QCOMPARE(dialogs_->shownoptions.rampms, 5);
    QCOMPARE(readall(config), QByteArray("# mine\nramp = 5\n"));
    // And the window goes on with what it had.
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    w->Button2Click();
    // With --no-config the expected WAV depends on the options listed here alone. The ramp of 5
    // comes from the file that was read at the start, so the cancelled dialog has not put it back
    // to a default.
    QCOMPARE(readall(file(QStringLiteral("call.wav"))), cliwav(input, {"--no-config", "--ramp", "5"}));
}

void TestWindow::theFormsSettingsAreRemembered() {
    const QString config = file(QStringLiteral("kelvox.conf"));
    auto w = window(config);
    auto* frequency = w->findChild<SpinEdit*>(QStringLiteral("SpinEdit1"));
    frequency->setFocus();
    frequency->selectAll();
    QTest::keyClicks(frequency, QStringLiteral("650"));
    QTest::keyClick(frequency, Qt::Key_Tab);  // leaving the box
    // The number is saved when the focus leaves the box, and as the number typed in full. Settings
    // that were not changed get no line.
    QCOMPARE(readall(config), QByteArray("frequency = 650\n"));
    QTest::mouseClick(w->findChild<QCheckBox*>(QStringLiteral("CheckBox1")), Qt::LeftButton);
    auto* speed = w->findChild<SpinEdit*>(QStringLiteral("SpinEdit2"));
    speed->setFocus();
    speed->selectAll();
    QTest::keyClicks(speed, QStringLiteral("60"));
    w->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();  // still in the box: closing keeps it
    // New settings are added at the end in the order in which they were changed: stereo was
    // clicked before the speed was typed.
    QCOMPARE(readall(config), QByteArray("frequency = 650\nstereo = yes\nspeed = 60\n"));
    w.reset();

    auto again = window(config);
    QCOMPARE(again->findChild<SpinEdit*>(QStringLiteral("SpinEdit1"))->text(), QStringLiteral("650"));
    QCOMPARE(again->findChild<SpinEdit*>(QStringLiteral("SpinEdit2"))->text(), QStringLiteral("60"));
    QVERIFY(again->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
    // Nothing changed: closing writes nothing.
    writeall(config, "frequency = 650\n# touched by hand\nstereo = yes\nspeed = 60\n");
    again->close();
    QCOMPARE(readall(config), QByteArray("frequency = 650\n# touched by hand\nstereo = yes\nspeed = 60\n"));
}

void TestWindow::theUsersLinesAndWhatKelvoxCliChangedStay() {
    const QString config = file(QStringLiteral("kelvox.conf"));
    writeall(config, "# my practice\r\nnoise = 10\r\n\r\nfuture-key = x\r\nfrequency = 700\r\n");
    auto w = window(config);
    QCOMPARE(w->findChild<SpinEdit*>(QStringLiteral("SpinEdit1"))->text(), QStringLiteral("700"));
    // Meanwhile the file is changed for kelvox-cli.
    writeall(config,
             "# my practice\r\nnoise = 10\r\n\r\nfuture-key = x\r\nfrequency = 700\r\nsigns = itu   \r\n");
    // The click makes the window save. It has to work from the file as it is now: writing from
    // what it read at the start would lose the line for signs.
    QTest::mouseClick(w->findChild<QCheckBox*>(QStringLiteral("CheckBox1")), Qt::LeftButton);
    // Compared byte for byte: the comment, the empty line, the unknown key, the trailing spaces
    // and the line ends all stay. The new line ends with a carriage return and line feed like the
    // others.
    QCOMPARE(readall(config), QByteArray("# my practice\r\nnoise = 10\r\n\r\nfuture-key = x\r\nfrequency = 700\r\n"
                                         "signs = itu   \r\nstereo = yes\r\n"));
    // The window follows the file: its next conversion sends the itu signs.
    dialogs_->optionsanswer.reset();
    w->findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    QCOMPARE(dialogs_->shownoptions.signs, SignSet::itu);
}

void TestWindow::conversionsUseTheOptions() {
    const QString config = file(QStringLiteral("kelvox.conf"));
    auto w = window(config);
    OptionSettings options = someoptions();
    // The output compared here is a WAV, so the MP3 format and its bitrate are taken out of the
    // shared options.
    options.format = AudioFileFormat::wav;
    options.bitrate = 0;
    dialogs_->optionsanswer = options;
    w->findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, "cq de ja1abc/1 <AR>\r\n\xB1\xB2\xB3\r\n");
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(QStringLiteral("chosen.wav"));
    w->Button1Click();
    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join(QLatin1Char('\n'))));
    const QByteArray expected = cliwav(input, {"--no-config", "-e", "60", "--ramp", "5", "--signs", "itu",
                                               "--wabun-switch", "--title", "Lesson 1", "--artist", "JA1ZZZ"});
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readall(file(QStringLiteral("chosen.wav"))), expected);
    // Guards the comparison above: if the options had no effect on the audio, equal files would
    // prove nothing.
    QVERIFY(expected != cliwav(input, {"--no-config"}));
    // Play writes a WAV with them too.
    w->Button2Click();
    QCOMPARE(readall(file(QStringLiteral("call.wav"))), expected);
}

void TestWindow::theSaveDialogStartsWithTheChosenFormat() {
    auto w = window(file(QStringLiteral("kelvox.conf")));
    dialogs_->optionsanswer = someoptions();  // MP3 at 32 kbps
    w->findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    const QString input = file(QStringLiteral("call.txt"));
    writeall(input, kText);
    dialogs_->openanswer = input;
    dialogs_->saveanswer = file(QStringLiteral("out.mp3"));
    dialogs_->savetype = 5;
    w->Button1Click();
    // The chosen format gives both the extension of the offered name and the preselected type. MP3
    // is the fifth filter, counted from 1, after wav, flac, ogg and opus.
    QCOMPARE(dialogs_->shownsave.filename, file(QStringLiteral("call.mp3")));
    QCOMPARE(dialogs_->shownsave.filterindex, 5);
    // The comparison file is given an .mp3 name, since the command line is told the format by the
    // name and by no other option here.
    QCOMPARE(readall(file(QStringLiteral("out.mp3"))),
             cliwav(input, {"--no-config", "-e", "60", "--ramp", "5", "--signs", "itu", "--wabun-switch", "--title",
                            "Lesson 1", "--artist", "JA1ZZZ", "-b", "32"},
                    QStringLiteral("by-cli.mp3")));
}

void TestWindow::settingsThatCannotBeUsedAreToldAtTheStart() {
    const QString config = file(QStringLiteral("kelvox.conf"));
    // The first line can be used and the second cannot, as 50 ms is above the limit of 20.
    writeall(config, "frequency = 650\nramp = 50\n");
    auto w = window(config);
    QTRY_COMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(dialogs_->details.constFirst().contains(
                 QStringLiteral("line 2: The ramp must be a whole number from 0 to 20 ms, not '50'.")),
             qPrintable(dialogs_->details.constFirst()));
    // The bad line costs only its own setting; the frequency from the line before it is in the
    // form.
    QCOMPARE(w->findChild<SpinEdit*>(QStringLiteral("SpinEdit1"))->text(), QStringLiteral("650"));
}

void TestWindow::aFileThatCannotBeWrittenIsToldOnce() {
    // A file stands where the settings' folder would go.
    writeall(file(QStringLiteral("config")), "");
    // The settings' folder would have to be made below "config", which is a file here, so each
    // attempt to save fails.
    auto w = window(file(QStringLiteral("config/kelvox/kelvox.conf")));
    auto* stereo = w->findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
    QTest::mouseClick(stereo, Qt::LeftButton);
    QTest::mouseClick(stereo, Qt::LeftButton);
    QTest::mouseClick(stereo, Qt::LeftButton);
    // Each click changes a setting, but the message may come only once; it would otherwise appear
    // after every change.
    QCOMPARE(dialogs_->messages, QStringList{"The settings could not be saved."});
    QVERIFY(dialogs_->details.constFirst().contains(file(QStringLiteral("config"))));
}

void TestWindow::optionsDialogTakesKeyPresses() {
    // The real dialogs, not the fakes: the options window opens and runs its own event loop. Code
    // after the opening key press cannot drive it, so the steps are handed to whenmodal()
    // beforehand.
    QtDialogs real;
    const QString config = file(QStringLiteral("kelvox.conf"));
    TForm1 form(real, *launcher_, QFile::encodeName(config).toStdString());
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // At the keyboard: each key goes where the focus is, inside the dialog
    // (a key that went to the window behind it could start a conversion).
    const auto indialog = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus && qobject_cast<OptionsDialog*>(focus->window()) ? focus : nullptr;
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // A key is dropped when the focus is not inside the dialog. The test then fails at the
        // comparison of the path or the file, and no key reaches the form behind.
        if (QWidget* focus = indialog()) QTest::keyClick(focus, k, m);
    };
    const auto type = [&](const QString& text) {
        if (QWidget* focus = indialog()) QTest::keyClicks(focus, text);
    };
    // The menu closing may hand the activation back to the window; the
    // dialog takes it as a click on it would.
    const auto activate = [](QWidget* dialog) {
        dialog->activateWindow();
        return QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; });
    };
    const auto focused = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    QStringList path;  // where the focus was at each step
    QString refusal;
    // Records that the dialog was really seen. The wait for no modal window would succeed at once
    // if the dialog had not opened yet.
    bool open = false;
    whenmodal([&](QWidget* w) {
        auto* dialog = qobject_cast<OptionsDialog*>(w);
        if (!dialog) return;
        open = true;
        // A dialog that cannot be activated is closed again. Left open, it would keep its event
        // loop running and the test would hang.
        if (!activate(dialog)) {
            dialog->reject();
            return;
        }
        path << focused();
        key(Qt::Key_Space);  // Farnsworth on
        key(Qt::Key_Tab);
        path << focused();
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("60"));
        key(Qt::Key_Tab);
        path << focused();
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("25"));
        // Return tries to accept the dialog. As 25 is above 20, the dialog has to stay open, show
        // the reason and put the focus back on the ramp.
        key(Qt::Key_Return);  // refused: the ramp is too long
        refusal = dialog->ErrorText->isVisible() ? dialog->ErrorText->text() : QString();
        path << focused();
        type(QStringLiteral("5"));  // over the selected 25
        key(Qt::Key_Tab);
        path << focused();
        key(Qt::Key_Down);  // itu
        key(Qt::Key_Tab);
        key(Qt::Key_Space);  // the Wabun switch
        key(Qt::Key_Tab);
        path << focused();
        // The list starts at wav, so four steps lead past flac, ogg and opus to the fifth entry.
        for (int i = 0; i < 4; ++i) key(Qt::Key_Down);  // mp3
        key(Qt::Key_Tab);
        path << focused();
        type(QStringLiteral("32"));
        key(Qt::Key_Tab);
        type(QStringLiteral("Lesson 1"));
        key(Qt::Key_Return);
        // Return should have closed the dialog. If it did not, it is rejected here so that the
        // test goes on to its comparisons.
        if (dialog->isVisible()) dialog->reject();
    });
    // File > Options... from the menu bar.
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(form.F1->isVisible());
    QTest::keyClick(form.F1, Qt::Key_O);
    // First wait until the dialog was seen, then until it is gone; the other way round, the second
    // condition could be met before the dialog appears.
    QTRY_VERIFY(open);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // RampEdit stands here twice: once when Tab reached it, and once more because the refusal
    // brought the focus back.
    QCOMPARE(path, QStringList({"EffectiveCheck", "EffectiveEdit", "RampEdit", "RampEdit", "SignsCombo",
                                "FormatCombo", "BitrateEdit"}));
    QCOMPARE(refusal, QStringLiteral("The ramp must be a whole number from 0 to 20 ms, not '25'."));
    // There is no line for the artist, as none was typed. The ramp is 5 and not 525, so the
    // refused 25 was replaced and not added to.
    QCOMPARE(readall(config), QByteArray("effective = 60\nramp = 5\nsigns = itu\nwabun-switch = yes\nformat = mp3\n"
                                         "bitrate = 32\ntitle = Lesson 1\n"));

    // Escape cancels: nothing typed is kept.
    QVERIFY(activate(&form));
    // Cleared for the second round; left true from the first, it would let the wait for the dialog
    // pass before it opens.
    open = false;
    whenmodal([&](QWidget* w) {
        auto* dialog = qobject_cast<OptionsDialog*>(w);
        if (!dialog) return;
        open = true;
        if (activate(dialog)) {
            // Two steps lead from the Farnsworth check past its number to the ramp. A 9 would be
            // accepted there, so only Escape can be the reason that the file keeps ramp = 5.
            key(Qt::Key_Tab);
            key(Qt::Key_Tab);
            key(Qt::Key_A, Qt::ControlModifier);
            type(QStringLiteral("9"));
            key(Qt::Key_Escape);
        }
        if (dialog->isVisible()) dialog->reject();
    });
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(form.F1->isVisible());
    QTest::keyClick(form.F1, Qt::Key_O);
    QTRY_VERIFY(open);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(readall(config), QByteArray("effective = 60\nramp = 5\nsigns = itu\nwabun-switch = yes\nformat = mp3\n"
                                         "bitrate = 32\ntitle = Lesson 1\n"));
}

}  // namespace kelvox

// Supplies main() with the application object that widgets need and runs the private slots. The
// include below it brings in the meta-object code for the class, which moc writes apart because
// the class is declared in a source file and not in a header.
QTEST_MAIN(kelvox::TestWindow)
#include "tst_window.moc"
