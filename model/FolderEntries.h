#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of a folder, as the file system names it. A name that is not valid
// text (the bytes ff fe, say) is listed all the same: its path text carries the
// bytes that are not text escaped, so it opens the file through the core's file
// routines like any other name (FileNames.h), and its shown form has U+FFFD in
// their place.
struct FolderEntry {
    QByteArray rawName;     // the name's bytes
    QString name;           // the path text of the name: FileNameBytes(name) == rawName
    QString displayName;    // the name for people: U+FFFD for each byte that is not text
    bool nameIsText = true; // rawName is valid UTF-8: name and displayName are the same
    bool isFile = false;    // a regular file, or a link to one
};

// The entries of folder, "." and ".." left out, in no particular order; empty when
// the folder cannot be read. Hidden entries are listed too.
QList<FolderEntry> ListFolderEntries(const QString &folder);
