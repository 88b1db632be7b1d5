#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File names are bytes to the file system and text to Qt. A name that is not valid
// UTF-8 (the bytes ff fe, say) does not survive the trip: decoding puts U+FFFD in
// place of the bad bytes, and encoding that text gives other bytes, so the file can
// no longer be reached by the name Qt lists it under.

// True when the text Qt makes of rawName leads back to exactly these bytes.
bool isUsableFileName(const QByteArray &rawName);

// The names in folder as the file system holds them, "." and ".." left out, in no
// particular order; empty when the folder cannot be read.
QList<QByteArray> rawNamesIn(const QString &folder);

// True when nothing is found under path, but its folder holds an entry whose name
// decodes to path's file name without being usable: path was made from a listing
// that lost the name's bytes.
bool nameLostInDecoding(const QString &path);
