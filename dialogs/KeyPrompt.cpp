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

int PromptForKey(QString &key, bool doubleEntry, NewKeyText allowed)
{
    const BusyCursor::Lifted normalPointer;
    if (const KeyPrompt &prompt = installedPrompt())
        return prompt(key, doubleEntry);
    frmPrivacyKeyDialog dialog(dialogOwner());
    dialog.setAnyText(allowed == NewKeyText::AnyText);
    return dialog.GetKey(key, doubleEntry);
}

void setKeyPrompt(KeyPrompt prompt)
{
    installedPrompt() = std::move(prompt);
}
