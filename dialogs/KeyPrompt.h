#pragma once

#include <QString>
#include <functional>

// Every request for a privacy key goes through here, so tests can answer it.
// A prompt behaves like frmPrivacyKeyDialog::GetKey: key is the pre-fill and
// receives the answer ("" on cancel); the result is 0 for a key given, 2 for cancel.
using KeyPrompt = std::function<int(QString &key, bool doubleEntry)>;

// Asks with a fresh frmPrivacyKeyDialog, or with the prompt installed by setKeyPrompt.
int PromptForKey(QString &key, bool doubleEntry);
// Installs a prompt; an empty one restores the real dialog.
void setKeyPrompt(KeyPrompt prompt);
