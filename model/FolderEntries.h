#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of a folder, as the file system names it. A name that is not valid
// text (the bytes ff fe, say) cannot be opened through the text Qt makes of it:
// such an entry is listed with usable false, so that the program can say what is
// wrong instead of failing with "not found" (FileNames.h).
struct FolderEntry {
    QByteArray rawName;  // the name's bytes
    QString displayName; // the name as text, U+FFFD standing for each byte that is not;
                         // for a usable entry also the name that opens it
    bool usable = true;  // displayName leads back to rawName
    bool isFile = false; // a regular file, or a link to one
};

// The entries of folder, "." and ".." left out, in no particular order; empty when
// the folder cannot be read. Hidden entries are listed too.
QList<FolderEntry> ListFolderEntries(const QString &folder);
