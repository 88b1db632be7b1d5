#include "DialogKeyPrompt.h"

#include "BusyCursor.h"
#include "frmPrivacyKeyDialog.h"

#include <QApplication>

namespace {

// The window the dialog belongs to: it then stays with that window and out of the
// task bar. The window in front, else the program's main window.
QWidget *dialogOwner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowType() == Qt::Window)
            return top;
    }
    return nullptr;
}

} // namespace

int AskWithKeyDialog(QString &key, const KeyRequest &request)
{
    frmPrivacyKeyDialog dialog(dialogOwner());
    dialog.setAnyText(request.allowed == NewKeyText::AnyText);
    dialog.setSubject(request.subject);
    dialog.setNotice(request.notice);
    return dialog.GetKey(key, request.doubleEntry);
}

void InstallKeyDialog()
{
    setProgramKeyPrompt(AskWithKeyDialog, [](const std::function<int()> &ask) {
        const BusyCursor::Lifted normalPointer;
        return ask();
    });
}
