#include "modMain.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

QString ProgramName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

void MsgBox(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ProgramName(), text, QMessageBox::Ok, parent);
    box.exec();
}

void SetTopMost(QWidget *form, int flag)
{
    if (!form)
        return;
    const bool wasVisible = form->isVisible();
    form->setWindowFlag(Qt::WindowStaysOnTopHint, flag == -1);
    // Changing window flags hides a shown window; put it back where it was.
    if (wasVisible)
        form->show();
}

void ShellOpen(const QString &target)
{
    if (target.contains(QLatin1String("://"))) {
        QDesktopServices::openUrl(QUrl(target));
        return;
    }
    // A missing file has nothing to open it with; the desktop's opener would only
    // complain on the terminal.
    if (!QFileInfo::exists(target))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()));
}
