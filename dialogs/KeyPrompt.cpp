#include "KeyPrompt.h"

#include "frmPrivacyKeyDialog.h"

namespace {

KeyPrompt &installedPrompt()
{
    static KeyPrompt prompt;
    return prompt;
}

} // namespace

int PromptForKey(QString &key, bool doubleEntry)
{
    if (const KeyPrompt &prompt = installedPrompt())
        return prompt(key, doubleEntry);
    frmPrivacyKeyDialog dialog;
    return dialog.GetKey(key, doubleEntry);
}

void setKeyPrompt(KeyPrompt prompt)
{
    installedPrompt() = std::move(prompt);
}
