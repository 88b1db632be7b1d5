#pragma once

#include "KeyPrompt.h"

// The program's own key prompt (setProgramKeyPrompt): a fresh frmPrivacyKeyDialog,
// owned by the window in front.
int AskWithKeyDialog(QString &key, const KeyRequest &request);
// Installs it, with the hourglass lifted while any prompt asks.
void InstallKeyDialog();
