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

#include "app/conversion.h"
#include "app/naming.h"
#include "gui/spinedit.h"
#include "gui/kelvox.xpm"
#include "render/wav.h"

#ifndef KELVOX_SUPPORT_URL
#error "KELVOX_SUPPORT_URL must be defined by the build"
#endif

namespace kelvox {

namespace {

const char* const kAuthorNotice = "Copyright (C) 2026 the kelvox developers";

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

// The format a file name asks for by its extension: WAV when it names none
// of the others.
AudioFileFormat formatofname(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    AudioFileFormat format = AudioFileFormat::wav;
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos ||
        !parseaudioformat(std::string_view(path).substr(dot + 1), &format))
        return AudioFileFormat::wav;
    return format;
}

QString fromlocal(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

std::string tolocal(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QIcon kelvoxicon() { return QIcon(QPixmap(kelvox_xpm)); }

}  // namespace kelvox

using namespace kelvox;

TForm1::TForm1(Dialogs& dialogs, Launcher& launcher, const std::string& configpath, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), launcher_(launcher), store_(configpath) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("kelvox"));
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
    FormCreate();

    // The settings the user left, and from now on each change as it is made.
    std::vector<std::string> problems;
    stored_ = store_.load(&problems);
    options_ = stored_.options;
    showform(stored_.form);
    for (SpinEdit* box : {SpinEdit1, SpinEdit2})
        connect(box, &SpinEdit::editingFinished, this, [this] { storesettings(settings()); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { storesettings(settings()); });
    // Told once the window is up.
    if (!problems.empty())
        QMetaObject::invokeMethod(this, [this, problems] { tellsettingsproblems(problems); }, Qt::QueuedConnection);
}

TForm1::~TForm1() = default;

void TForm1::createmenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    F1 = MainMenu1->addMenu(QStringLiteral("File (&F)"));
    F1->setObjectName(QStringLiteral("F1"));
    Options1 = F1->addAction(QStringLiteral("Options... (&O)"), this, &TForm1::Options1Click);
    Options1->setObjectName(QStringLiteral("Options1"));
    Exit1 = F1->addAction(QStringLiteral("Exit (&X)"), this, &TForm1::Exit1Click);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Help1 = MainMenu1->addMenu(QStringLiteral("Help (&H)"));
    Help1->setObjectName(QStringLiteral("Help1"));
    S1 = Help1->addAction(QStringLiteral("Support Page (&S)"), this, &TForm1::S1Click);
    S1->setObjectName(QStringLiteral("S1"));
    About1 = Help1->addAction(QStringLiteral("About (&A)"), this, &TForm1::About1Click);
    About1->setObjectName(QStringLiteral("About1"));
}

void TForm1::createcontrols() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    Bevel1 = place(new QFrame(client), "Bevel1", 0, 0, 305, 2);
    Bevel1->setFrameShape(QFrame::HLine);  // a lowered strip under the menu bar
    Bevel1->setFrameShadow(QFrame::Sunken);

    StaticText1 = place(new QLabel(QStringLiteral("Frequency [Hz]"), client), "StaticText1", 16, 30, 82, 16);

    SpinEdit1 = place(new SpinEdit(kMinFrequency, kMaxFrequency, 800, client), "SpinEdit1", 104, 24, 57, 21);

    StaticText2 = place(new QLabel(QStringLiteral("Speed [PARIS]"), client), "StaticText2", 16, 78, 80, 16);

    SpinEdit2 = place(new SpinEdit(kMinSpeed, kMaxSpeed, 100, client), "SpinEdit2", 104, 72, 57, 21);

    Button2 = place(new QPushButton(QStringLiteral("Play"), client), "Button2", 200, 24, 97, 25);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    Button1 = place(new QPushButton(QStringLiteral("Output to .wav"), client), "Button1", 200, 72, 97, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    CheckBox1 = place(new QCheckBox(QStringLiteral("44.1kHz, 16bit, stereo"), client), "CheckBox1", 24, 112, 137, 17);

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

void TForm1::FormCreate() {
    OpenDialog1.initialdir = folders.start();
    SaveDialog1.initialdir = folders.start();
    // WAV first, the default; the chosen name's extension picks the format.
    SaveDialog1.filter = QStringLiteral(
        "wav file (*.wav)|*.wav|flac file (*.flac)|*.flac|ogg file (*.ogg)|*.ogg|opus file (*.opus)|*.opus|"
        "mp3 file (*.mp3)|*.mp3");
    codetable_.fillcodetable();
}

void TForm1::Button1Click() { mainprocess(0); }

void TForm1::Button2Click() { mainprocess(-1); }

void TForm1::Exit1Click() { close(); }

void TForm1::Options1Click() {
    const WindowSettings now = settings();
    OptionSettings chosen = now.options;
    if (!dialogs_.options(this, now.form, chosen)) return;
    storesettings({now.form, chosen});
}

WindowSettings TForm1::settings() const {
    // The spin boxes are in range whenever a button was pressed; the clamp
    // keeps the renderer's ranges however the conversion was started.
    WindowSettings s;
    s.form.frequency = std::clamp(SpinEdit1->value(), kMinFrequency, kMaxFrequency);
    s.form.speed = std::clamp(SpinEdit2->value(), kMinSpeed, kMaxSpeed);
    s.form.stereo = CheckBox1->isChecked();
    s.options = options_;
    fitoptions(s.form, &s.options);
    return s;
}

void TForm1::showform(const FormSettings& form) {
    SpinEdit1->setValue(form.frequency);
    SpinEdit2->setValue(form.speed);
    CheckBox1->setChecked(form.stereo);
}

void TForm1::storesettings(const WindowSettings& wanted) {
    WindowSettings now;
    std::string err;
    options_ = wanted.options;
    if (!store_.save(stored_, wanted, &now, &err)) {
        // Said once: the next change would only say it again.
        if (err != lastsaveerror_)
            dialogs_.message(this, QStringLiteral("The settings could not be saved."), fromlocal(err));
        lastsaveerror_ = err;
        return;
    }
    // A failure is told again once a save has worked since.
    if (!(stored_ == wanted)) lastsaveerror_.clear();
    // What another program changed in the file meanwhile holds here too.
    stored_ = now;
    options_ = now.options;
    if (now.form != wanted.form) showform(now.form);
}

void TForm1::tellsettingsproblems(const std::vector<std::string>& problems) {
    std::string detail;
    for (const std::string& p : problems) detail += (detail.empty() ? "" : "\n") + p;
    dialogs_.message(this,
                     QStringLiteral("Some settings in the configuration file could not be used; their defaults "
                                    "stand in for them."),
                     fromlocal(detail));
}

void TForm1::closeEvent(QCloseEvent* event) {
    storesettings(settings());
    QMainWindow::closeEvent(event);
}

void TForm1::S1Click() {
    const std::string url = KELVOX_SUPPORT_URL;
    std::string err;
    if (!launcher_.openurl(url, &err))
        dialogs_.message(this, fromlocal(err), QStringLiteral("The support page is at ") + fromlocal(url));
}

QString TForm1::abouttext() {
    return QStringLiteral("kelvox Ver.1.10  ") + QString::fromUtf8(kAuthorNotice) + QStringLiteral("\r\n\r\n") +
           QStringLiteral(KELVOX_SUPPORT_URL) + QLatin1Char('/');
}

void TForm1::About1Click() { dialogs_.information(this, abouttext()); }

void TForm1::mainprocess(int playmode) {
    OpenDialog1.initialdir = folders.start();
    if (!dialogs_.openfile(this, OpenDialog1)) return;
    folders.used(OpenDialog1.filename);
    const std::string input = tolocal(OpenDialog1.filename);
    codetable_.fill(options_.signs);
    std::string err;
    switch (encodefile(input, codetable_, &err, TextEncoding::automatic, &summary_)) {
        case ReadStatus::ok:
            break;
        case ReadStatus::cantopen:
            dialogs_.message(this, QStringLiteral("Can't Open File."), fromlocal(err));
            return;
        case ReadStatus::failed:
        case ReadStatus::badcommand:
            dialogs_.message(this, fromlocal(err) + QStringLiteral(" Nothing was written."));
            return;
    }
    inputpath_ = input;
    const std::string output = wavpath(input);
    SaveDialog1.filename = QFile::decodeName(QByteArray::fromStdString(output));

    if (playmode != 0) {
        if (!makewav(SaveDialog1.filename)) return;
        play(output);
        tellwhatwassent();
        return;
    }
    // The text was read before the dialog opens; the settings are read only
    // once it has closed.
    SaveDialog1.initialdir = folders.start();
    // The dialog offers the format File > Options chose.
    const std::string_view extension = extensionof(options_.format);
    SaveDialog1.filename = QFile::decodeName(QByteArray::fromStdString(withextension(input, extension)));
    SaveDialog1.filterindex =
        filterindexof(SaveDialog1.filter, QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size())));
    if (!dialogs_.savefile(this, SaveDialog1)) return;
    // A name typed without an extension gets the one of the type chosen.
    SaveDialog1.filename =
        withchosenextension(SaveDialog1.filename, SaveDialog1.filter, SaveDialog1.filterindex);
    folders.used(SaveDialog1.filename);
    if (makewav(SaveDialog1.filename)) tellwhatwassent();
}

// Starts the player without waiting for it. A player that fails at once is
// reported here; one that fails later (xdg-open finding no program says so
// on standard error only) is reported when it ends, while the window goes on.
void TForm1::play(const std::string& wavpath) {
    std::string err;
    std::unique_ptr<RunningProgram> player;
    if (!launcher_.startplay(wavpath, &player, &err))
        tellplayerfailed(fromlocal(err), fromlocal(wavpath));
    else if (player)
        watchplayer(std::move(player), fromlocal(wavpath));
}

void TForm1::watchplayer(std::unique_ptr<RunningProgram> player, const QString& wavpath) {
    auto* notifier = new QSocketNotifier(player->endfd(), QSocketNotifier::Read, this);
    std::shared_ptr<RunningProgram> watched = std::move(player);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, watched, wavpath] {
        notifier->setEnabled(false);
        notifier->deleteLater();
        std::string err;
        if (!watched->ended(&err)) tellplayerfailed(fromlocal(err), wavpath);
    });
}

// As kelvox-cli warns: what went wrong, and where the audio is for another player.
void TForm1::tellplayerfailed(const QString& why, const QString& wavpath) {
    dialogs_.message(this, why, QStringLiteral("The WAV file is at ") + wavpath + QLatin1Char('.'));
}

// After a conversion, characters that sent nothing are named, so that the
// user knows what the audio leaves out, and a text that sent nothing at all
// (empty, or without a character that has a code) is told apart from a
// lesson: its file is still written, a short silence. Otherwise the window
// says nothing.
void TForm1::tellwhatwassent() {
    std::string text = uncodedmessage(summary_);
    if (const std::string hint = encodinghint(summary_); !text.empty() && !hint.empty()) text += "\n" + hint;
    if (summary_.sent == 0) {
        const std::string nothing =
            "Nothing was keyed: the text has no character with a Morse code, so the audio is a short "
            "silence.";
        text = text.empty() ? nothing : nothing + "\r\n\r\n" + text;
    }
    if (!text.empty()) dialogs_.information(this, QString::fromStdString(text));
}

bool TForm1::makewav(const QString& path) {
    // Busy from here to the end; shown before the work starts.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BusyCaption busy(clock);
    setWindowTitle(busy.text());
    repaint();
    // Now and then the caption shows how far the render is, and the window
    // repaints. What the user clicks or types meanwhile waits until the end,
    // and so does news of a player that ended: nothing starts a second
    // conversion or a message box in the middle of this one.
    const RenderProgress progress = [this, &busy](std::uint64_t done, std::uint64_t total) {
        if (!busy.update(done, total)) return;
        setWindowTitle(busy.text());
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    };

    // The form's settings as they are now, with File > Options'.
    const ConversionSettings conversion = windowconversion(settings(), formatofname(tolocal(path)));
    std::string err;
    // The text is read again from its file: it is never held whole.
    const bool done = renderfile(inputpath_, codetable_, conversion, tolocal(path), &err, progress);

    QApplication::restoreOverrideCursor();
    setWindowTitle(QStringLiteral("kelvox"));
    if (!done) dialogs_.message(this, fromlocal(err));
    return done;
}
