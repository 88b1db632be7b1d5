#include "CoreDumps.h"
#include "FreedMemory.h"
#include "frmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QUrl>
#include <cstdio>

int main(int argc, char *argv[])
{
    // First of all, before any thread: the process may start itself again so that
    // the memory it frees (decrypted bytes, decoded pixels, copies of keys) is wiped.
    RestartWithWipingAllocator(argv);
    // Before any image is decrypted: a core file would hold it in plain. (A restart
    // would make the process dumpable again, so this comes after it.)
    disableCoreDumps();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(MURKGLASS_APP_ID));
    QCoreApplication::setApplicationVersion(QStringLiteral(MURKGLASS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Browse and view images, and lock them with a password."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("path"),
                                 QStringLiteral("An image file to show, or a folder to open."),
                                 QStringLiteral("[PATH]"));
    parser.process(app);
    const QStringList paths = parser.positionalArguments();
    if (paths.size() > 1) {
        std::fprintf(stderr, "%s: give one file or folder at most\n",
                     qPrintable(QCoreApplication::applicationName()));
        return 1;
    }
    // A file manager may pass a file:// address.
    QString path = paths.value(0);
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();

    frmMain window(nullptr, path);
    window.show();
    return app.exec();
}
