// kelvox: the desktop window. Takes no arguments of its own.

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/outputfile.h"
#include "app/platform.h"
#include "app/player.h"
#include "gui/dialogs.h"
#include "gui/form1.h"

namespace {

// Without a display Qt aborts with a note about platform plugins; a user is
// better served by one line saying what is missing and what works instead.
// A platform chosen on purpose (QT_QPA_PLATFORM=offscreen, -platform) is
// left to Qt.
bool nodesktop(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return false;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (nodesktop(argc, argv)) {
        std::fputs(
            "kelvox: the window needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "without one, convert with kelvox-cli (see kelvox-cli --help).\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvox"));
    QApplication::setApplicationVersion(QStringLiteral(KELVOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(KELVOX_APP_ID));
    QApplication::setWindowIcon(kelvox::kelvoxicon());
    kelvox::ignorefilesizesignal();
    kelvox::removetemponsignals();
    // A FIFO whose reader went away is reported as a write error, as in kelvox-cli.
    std::signal(SIGPIPE, SIG_IGN);

    kelvox::QtDialogs dialogs;
    kelvox::SystemLauncher launcher(kelvox::programdir());
    TForm1 Form1(dialogs, launcher, kelvox::configpath());
    Form1.show();
    return QApplication::exec();
}
