#pragma once

#include <QString>
#include <functional>

// Every request for a privacy key goes through here, so tests can answer it.
// A prompt behaves like frmPrivacyKeyDialog::GetKey: key is the pre-fill and
// receives the answer ("" on cancel); the result is 0 for a key given, 2 for cancel.
using KeyPrompt = std::function<int(QString &key, bool doubleEntry)>;

// What a new key, asked for twice to lock, may be made of. The compatible format
// takes the key through a single-byte code page, so a key with any other character
// is refused there; the strong format takes the typed text as it is.
enum class NewKeyText { CodePage, AnyText };

// Asks with a fresh frmPrivacyKeyDialog, or with the prompt installed by setKeyPrompt.
int PromptForKey(QString &key, bool doubleEntry, NewKeyText allowed = NewKeyText::CodePage);
// Installs a prompt; an empty one restores the real dialog.
void setKeyPrompt(KeyPrompt prompt);
