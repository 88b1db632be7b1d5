#include "frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(MURKGLASS_APP_ID));
    frmMain window;
    window.show();
    return app.exec();
}
