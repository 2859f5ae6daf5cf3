#include "gui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSocketNotifier>
#include <algorithm>

#include "gui/spinedit.h"
#include "gui/kelvox.xpm"

namespace kelvox {

namespace {

// The window's own font. Where it is not installed, an installed Japanese
// gothic stands in for it, so that Japanese file names show properly and the
// captions keep the widths the controls were sized for.
QFont windowfont() {
    const QString family = QStringLiteral("ＭＳ Ｐゴシック");
    if (!QFontDatabase::hasFamily(family) && QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(family, {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                            QStringLiteral("TakaoPGothic"), QStringLiteral("VL PGothic"),
                                            QStringLiteral("Noto Sans CJK JP")});
    QFont font(family);
    // 9 points at 96 pixels per inch. Given in pixels, as the control sizes
    // are, so that the text keeps fitting them on a screen of another density.
    font.setPixelSize(12);
    return font;
}

// Names a control and puts it at its place in the client area.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QString fromutf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString captiontext(const char* text) { return QString::fromUtf8(text); }

// File names as the system has them, and as Qt shows them.
QString decodename(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string encodename(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QIcon kelvoxicon() { return QIcon(QPixmap(kelvox_xpm)); }

}  // namespace kelvox

using namespace kelvox;

TForm1::TForm1(Dialogs& dialogs, Launcher& launcher, const std::string& configpath, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), flow_(*this, launcher, configpath) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(captiontext(formcaption::form));
    // Resizable, with a minimize button but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(kelvoxicon());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setFont(windowfont());

    createmenu();
    createcontrols();

    // The design's client area of 309 x 145 lies below the menu bar.
    resize(309, 145 + MainMenu1->sizeHint().height());
    move(192, 107);
    flow_.create();

    // From now on each change of the settings is kept as it is made.
    for (SpinEdit* box : {SpinEdit1, SpinEdit2})
        connect(box, &SpinEdit::editingFinished, this, [this] { flow_.formchanged(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { flow_.formchanged(); });
    // Told once the window is up.
    QMetaObject::invokeMethod(this, [this] { flow_.tellloadproblems(); }, Qt::QueuedConnection);
}

TForm1::~TForm1() = default;

void TForm1::createmenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    F1 = MainMenu1->addMenu(captiontext(formcaption::file));
    F1->setObjectName(QStringLiteral("F1"));
    Options1 = F1->addAction(captiontext(formcaption::options), this, [this] { Options1Click(); });
    Options1->setObjectName(QStringLiteral("Options1"));
    Exit1 = F1->addAction(captiontext(formcaption::exit), this, &TForm1::Exit1Click);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Help1 = MainMenu1->addMenu(captiontext(formcaption::help));
    Help1->setObjectName(QStringLiteral("Help1"));
    S1 = Help1->addAction(captiontext(formcaption::support), this, [this] { S1Click(); });
    S1->setObjectName(QStringLiteral("S1"));
    About1 = Help1->addAction(captiontext(formcaption::about), this, [this] { About1Click(); });
    About1->setObjectName(QStringLiteral("About1"));
}

void TForm1::createcontrols() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    Bevel1 = place(new QFrame(client), "Bevel1", 0, 0, 305, 2);
    Bevel1->setFrameShape(QFrame::HLine);  // a lowered strip under the menu bar
    Bevel1->setFrameShadow(QFrame::Sunken);

    StaticText1 = place(new QLabel(captiontext(formcaption::frequency), client), "StaticText1", 16, 30, 82, 16);

    SpinEdit1 = place(new SpinEdit(kMinFrequency, kMaxFrequency, 800, client), "SpinEdit1", 104, 24, 57, 21);

    StaticText2 = place(new QLabel(captiontext(formcaption::speed), client), "StaticText2", 16, 78, 80, 16);

    SpinEdit2 = place(new SpinEdit(kMinSpeed, kMaxSpeed, 100, client), "SpinEdit2", 104, 72, 57, 21);

    Button2 = place(new QPushButton(captiontext(formcaption::play), client), "Button2", 200, 24, 97, 25);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    Button1 = place(new QPushButton(captiontext(formcaption::output), client), "Button1", 200, 72, 97, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    CheckBox1 = place(new QCheckBox(captiontext(formcaption::stereo), client), "CheckBox1", 24, 112, 137, 17);

    // The captions were measured in the window's own font. Where a stand-in
    // font runs wider, these grow to the right, into free space, rather than
    // cut their text; the static texts size themselves to their text anyway.
    for (QWidget* w : std::initializer_list<QWidget*>{StaticText1, StaticText2, CheckBox1})
        w->resize(std::max(w->width(), w->sizeHint().width()), w->height());

    // A pressed button must take the focus from a spin box, whose losing the
    // focus brings its value into range before the conversion reads it.
    for (QPushButton* b : {Button2, Button1}) {
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoDefault(false);
    }
    setTabOrder(Button2, Button1);
    setTabOrder(Button1, SpinEdit1);
    setTabOrder(SpinEdit1, SpinEdit2);
    setTabOrder(SpinEdit2, StaticText1);
    setTabOrder(StaticText1, StaticText2);
    setTabOrder(StaticText2, CheckBox1);
    Button2->setFocus();
}

void TForm1::Exit1Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
    flow_.formchanged();
    QMainWindow::closeEvent(event);
}

// The dialogs keep QString names; the flow keeps the system's bytes.
bool TForm1::askfile(FileChoice& choice, bool save) {
    FileDialog dialog{decodename(choice.initialdir), fromutf8(choice.filter), decodename(choice.filename),
                      choice.filterindex};
    if (!(save ? dialogs_.savefile(this, dialog) : dialogs_.openfile(this, dialog))) return false;
    choice.filename = encodename(dialog.filename);
    choice.filterindex = dialog.filterindex;
    return true;
}

bool TForm1::openfile(FileChoice& dialog) { return askfile(dialog, false); }

bool TForm1::savefile(FileChoice& dialog) { return askfile(dialog, true); }

void TForm1::message(const std::string& text, const std::string& detail) {
    dialogs_.message(this, fromutf8(text), fromutf8(detail));
}

void TForm1::information(const std::string& text) { dialogs_.information(this, fromutf8(text)); }

bool TForm1::options(const FormSettings& form, OptionSettings& options) {
    return dialogs_.options(this, form, options);
}

void TForm1::setbusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm1::caption(const std::string& text) { setWindowTitle(fromutf8(text)); }

void TForm1::repaint() { QMainWindow::repaint(); }

void TForm1::processevents() {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void TForm1::showform(const FormSettings& form) {
    SpinEdit1->setValue(form.frequency);
    SpinEdit2->setValue(form.speed);
    CheckBox1->setChecked(form.stereo);
}

FormSettings TForm1::readform() const { return {SpinEdit1->value(), SpinEdit2->value(), CheckBox1->isChecked()}; }

void TForm1::watch(int fd, std::function<void()> ended) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, ended = std::move(ended)] {
        notifier->setEnabled(false);
        notifier->deleteLater();
        ended();
    });
}
