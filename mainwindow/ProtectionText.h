#pragma once

#include "StrongFormat.h"

#include <QString>

// What the window says of the format that protects a file: the status bar's field
// and the file list's mark, with a tooltip on each telling what the format holds
// against, and the line of the lock commands' key dialog saying what is locked in
// which format.

// "protected, compatible", "protected, strong", "protected, newer version"; "" for
// a plain file.
QString ProtectionLabel(ProtectedVersion version);
// What the format protects against, or why the file cannot be opened here; "" for a
// plain file.
QString ProtectionToolTip(ProtectedVersion version);

// The key dialog of File > Lock > File: "beach.jpg will be locked in the compatible
// format."
QString LockFileSubject(const QString &name, bool strong);
// The key dialog of File > Lock > Directory: "12 files in holiday will be locked in
// the strong format."
QString LockFolderSubject(const QString &folderName, int files, bool strong);
// The name a folder is called by in the texts above: its last part, or the whole
// path for the root.
QString FolderDisplayName(const QString &folderPath);
