// kelvox-screenshot PNG: saves a picture of the window as it first appears,
// so that its look can be checked without a display (QT_QPA_PLATFORM=offscreen).

#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "app/player.h"
#include "gui/dialogs.h"
#include "gui/form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: kelvox-screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("kelvox"));
    kelvox::QtDialogs dialogs;
    kelvox::SystemLauncher launcher(kelvox::programdir());
    TForm1 form(dialogs, launcher);
    form.show();
    QApplication::processEvents();
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!form.grab().save(path, "PNG")) {
        std::fprintf(stderr, "kelvox-screenshot: could not write '%s'. Check that its folder exists and is writable.\n",
                     argv[1]);
        return 1;
    }
    return 0;
}
