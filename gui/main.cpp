// kelvox: the desktop window. Takes no arguments of its own.

#include <QApplication>

#include "app/outputfile.h"
#include "app/player.h"
#include "gui/dialogs.h"
#include "gui/form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvox"));
    QApplication::setApplicationVersion(QStringLiteral(KELVOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(KELVOX_APP_ID));
    QApplication::setWindowIcon(kelvox::kelvoxicon());
    kelvox::ignorefilesizesignal();

    kelvox::QtDialogs dialogs;
    kelvox::SystemLauncher launcher(kelvox::programdir());
    TForm1 Form1(dialogs, launcher);
    Form1.show();
    return QApplication::exec();
}
