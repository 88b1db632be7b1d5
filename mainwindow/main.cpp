#include "CoreDumps.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before any image is decrypted: a core file would hold it in plain.
    disableCoreDumps();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(MURKGLASS_APP_ID));
    frmMain window;
    window.show();
    return app.exec();
}
