// The File and Help commands that neither browse nor lock: delete, print setup,
// print, exit, the help page and the about box.

#include "frmMain.h"

#include "FileAccess.h"
#include "FileNames.h"
#include "FileListBox.h"
#include "ImageDisplay.h"
#include "HelpWindow.h"
#include "LockOutcomeText.h"
#include "frmAbout.h"
#include "modMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves a file to the user's freedesktop trash. Qt 6.4 does not fail when it cannot
// set up the trash folder in the data folder (the data folder missing, or "Trash"
// not a folder): it moves the file into "files" under the working directory and
// reports success. Setting the trash folder up first leaves Qt only real trashes
// to use; where that is impossible the file stays and the result is false.
bool MoveToDesktopTrash(const QString &path)
{
    // Qt reaches a file only by the text of its name: one whose name is not valid
    // text cannot go to the trash this way (deleting it for good still can).
    if (FileNameBytes(path) != QFile::encodeName(path))
        return false;
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder))
        return false;
    const QString trashName = QStringLiteral("Trash");
    if (!QFileInfo(QDir(dataFolder).filePath(trashName)).isDir()
        && !QDir(dataFolder).mkdir(trashName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    return QFile::moveToTrash(path);
}

// One question, asked only when the trash cannot take the file: the default is to
// keep it.
bool ConfirmPermanentDelete(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::NoIcon, ProgramName(),
                    QStringLiteral("%1 cannot be moved to the trash. Delete it permanently?")
                        .arg(QFileInfo(path).fileName()),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The help page: beside the executable (the build tree), then where an installed
// executable finds the installed page, then the installed page of the configured
// prefix. With none there the first is asked for; the desktop says what it says.
QString HelpPagePath()
{
    const QString folder = ProgramFolder();
    const QStringList candidates = {
        folder + QStringLiteral("/help/murkglasshelp.htm"),
        QDir::cleanPath(folder + QStringLiteral("/" MURKGLASS_HELP_FROM_BINDIR)),
        QStringLiteral(MURKGLASS_INSTALLED_HELP),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return candidates.first();
}

// Where the printer sends its pages: an output file, or a printer the system knows.
// Without a print server and a default printer, a new printer has neither.
bool HasDestination(const QPrinter &printer)
{
    if (!printer.outputFileName().isEmpty())
        return true;
    return !printer.printerName().isEmpty() && !QPrinterInfo::printerInfo(printer.printerName()).isNull();
}

// The name a print failure is reported with: the printer's, or the file's it
// prints to.
QString DestinationName(const QPrinter &printer)
{
    if (!printer.printerName().isEmpty())
        return printer.printerName();
    return printer.outputFileName();
}

} // namespace

void frmMain::ConnectFileCommands()
{
    ConnectCommand(mnuFileDelete, &frmMain::mnuFileDelete_Click);
    ConnectCommand(mnuFilePrintSetup, &frmMain::mnuFilePrintSetup_Click);
    ConnectCommand(mnuFilePrint, &frmMain::mnuFilePrint_Click);
    ConnectCommand(mnuFileExit, &frmMain::mnuFileExit_Click);
    ConnectCommand(mnuHelpusing, &frmMain::mnuHelpusing_Click);
    ConnectCommand(mnuHelpAbout, &frmMain::mnuHelpAbout_Click);
}

void frmMain::mnuFileDelete_Click()
{
    // The pane lets go of the file first, and stays empty whatever follows.
    IV->showFile(QString());
    // With nothing selected the path would name the folder itself.
    if (File1->FileName().isEmpty())
        return;
    // The name is joined to the list's own folder, the one it was read from.
    DeleteFileAndRefresh(SelectedFilePath());
}

long frmMain::DeleteFileAndRefresh(const QString &path)
{
    // Only a file, or a symbolic link (the link goes, not what it points to). A
    // name that has gone or become a folder is left alone, silently.
    struct stat entry {};
    if (::lstat(FileNameBytes(path).constData(), &entry) != 0 || !(S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)))
        return 0;
    ForgetImage(path);
    if (!MoveToDesktopTrash(path)) {
        if (!ConfirmPermanentDelete(this, path))
            return 0;
        // The person asked for it: a failure is told, with its reason. A file gone
        // meanwhile is what was asked for.
        if (::unlink(FileNameBytes(path).constData()) != 0 && errno != ENOENT) {
            const FailureReason reason = errno == EISDIR ? FailureReason::NotRegularFile : reasonForWriteError(errno);
            MsgBox(this, DeleteFailureText(QFileInfo(path).fileName(), reason));
            return 0;
        }
    }
    File1->Refresh();
    return 0;
}

QPrinter &frmMain::Printer()
{
    // At the printer's own resolution, so the image reaches the page with its own
    // pixels rather than those of a screen.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void frmMain::mnuFilePrintSetup_Click()
{
    // The dialog works on the window's own printer: what is chosen there stays for
    // Print. Cancel changes nothing and says nothing.
    QPrintDialog dialog(&Printer(), this);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.exec();
}

void frmMain::mnuFilePrint_Click()
{
    if (!IV->hasImage()) {
        MsgBox(this, QStringLiteral("There is no image to print."));
        return;
    }
    QPrinter &printer = Printer();
    // With nowhere to print yet, the person chooses first: a printer, or a PDF
    // file. Cancel prints nothing and says nothing.
    if (!HasDestination(printer)) {
        QPrintDialog dialog(&printer, this);
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // The printer gets every pixel, also of an image shown from a reduced decode.
    LoadFullDetail();
    if (!IV->print(printer, true))
        MsgBox(this, QStringLiteral("Printer Error sending to ") + DestinationName(printer));
}

void frmMain::mnuFileExit_Click()
{
    close();
}

void frmMain::mnuHelpusing_Click()
{
    // The desktop's browser first; where none can be started, a window of our own.
    const QString page = HelpPagePath();
    if (QFileInfo::exists(page) && QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        return;
    if (!m_helpWindow)
        m_helpWindow = new HelpWindow(page, this);
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

void frmMain::mnuHelpAbout_Click()
{
    frmAbout about(this);
    about.exec();
}
