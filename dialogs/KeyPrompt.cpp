#include "KeyPrompt.h"

#include "BusyCursor.h"
#include "frmPrivacyKeyDialog.h"

#include <QApplication>

namespace {

KeyPrompt &installedPrompt()
{
    static KeyPrompt prompt;
    return prompt;
}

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

int PromptForKey(QString &key, const KeyRequest &request)
{
    const BusyCursor::Lifted normalPointer;
    if (const KeyPrompt &prompt = installedPrompt())
        return prompt(key, request);
    frmPrivacyKeyDialog dialog(dialogOwner());
    dialog.setAnyText(request.allowed == NewKeyText::AnyText);
    dialog.setSubject(request.subject);
    dialog.setNotice(request.notice);
    return dialog.GetKey(key, request.doubleEntry);
}

int PromptForKey(QString &key, bool doubleEntry, NewKeyText allowed)
{
    KeyRequest request;
    request.doubleEntry = doubleEntry;
    request.allowed = allowed;
    return PromptForKey(key, request);
}

void setKeyPrompt(KeyPrompt prompt)
{
    installedPrompt() = std::move(prompt);
}
