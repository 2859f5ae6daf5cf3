// The real dialogs behind the window's Dialogs interface, answered from a
// timer while they run modally.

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

namespace kelvox {

namespace {

// Runs `answer` on the next modal dialog to open other than `besides`, once
// it is up. The watch ends once it has answered, or when the returned timer
// is deleted.
QTimer* whenmodal(std::function<void(QWidget*)> answer, QWidget* besides = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, besides] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == besides) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
    return timer;
}

// Presses the dialog's Open or Save button. Any question that follows it
// (whether to replace a file, that a file does not exist) is answered No
// and recorded in `asked`.
void pressaccept(QFileDialog* box, bool* asked) {
    *asked = false;
    QPointer<QTimer> watch = whenmodal(
        [asked](QWidget* question) {
            *asked = true;
            qobject_cast<QDialog*>(question)->reject();
        },
        box);
    QMetaObject::invokeMethod(box, "accept");
    delete watch;  // nothing asked: the watch must not outlive `asked`
    if (box->isVisible()) box->reject();
}

void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void openTakesATypedNameThatDoesNotExist();
    void openCancelledKeepsTheLastChoice();
    void saveOffersTheGivenNameAndReplacesWithoutAsking();
    void informationHasOneOkButton();
    void messageShowsItsDetail();

private:
    QTemporaryDir dir_;
    QtDialogs dialogs_;
};

void TestDialogs::openTakesATypedNameThatDoesNotExist() {
    FileDialog open{dir_.path(), {}, {}};
    QStringList filters;
    bool asked = false;
    whenmodal([&](QWidget* w) {
        auto* box = qobject_cast<QFileDialog*>(w);
        QVERIFY(box);
        filters = box->nameFilters();
        QCOMPARE(QDir(box->directory()), QDir(dir_.path()));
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

void TestDialogs::openCancelledKeepsTheLastChoice() {
    FileDialog open{dir_.path(), {}, dir_.filePath(QStringLiteral("before.txt"))};
    whenmodal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QVERIFY(!dialogs_.openfile(nullptr, open));
    QCOMPARE(open.filename, dir_.filePath(QStringLiteral("before.txt")));
}

void TestDialogs::saveOffersTheGivenNameAndReplacesWithoutAsking() {
    QTemporaryDir textdir;  // the text's folder, not the initial one
    const QString offered = textdir.filePath(QStringLiteral("call.wav"));
    touch(offered);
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

void TestDialogs::informationHasOneOkButton() {
    QString text, title;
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

}  // namespace kelvox

QTEST_MAIN(kelvox::TestDialogs)
#include "tst_dialogs.moc"
