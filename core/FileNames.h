#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File names are bytes to the file system and text to Qt. A name that is not valid
// UTF-8 (the bytes ff fe, say) does not survive Qt's trip: decoding puts U+FFFD in
// place of the bad bytes, and encoding that text gives other bytes, so the file can
// no longer be reached by the name Qt lists it under.
//
// The program's own path texts therefore carry such bytes in a reversible form: each
// byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80 + (byte -
// 0x80), a code unit no valid text decodes to (the "surrogate escape" of other
// systems). FileNameBytes is the one way back to bytes, and every open, stat or
// rename of a path the program was given goes through it. Such a text must never
// reach Qt's own file functions (QFile, QFileInfo, QImageReader by name), which
// would turn the escapes into other bytes; it is shown through ShownFileName.

// A name's or path's bytes as a path text: UTF-8, with each byte that is not valid
// UTF-8 escaped as above.
QString FileNameText(const QByteArray &raw);
// The bytes a path text stands for: escapes become their bytes again, the rest is
// UTF-8 (as Qt encodes names). FileNameBytes(FileNameText(b)) == b for every b.
QByteArray FileNameBytes(const QString &path);
// False when text holds escaped bytes: the name is not valid text.
bool FileNameIsText(const QString &text);
// text for people: each escaped byte shown as U+FFFD, the replacement character.
QString ShownFileName(const QString &text);

// True when the text Qt makes of rawName leads back to exactly these bytes.
bool isUsableFileName(const QByteArray &rawName);

// The names in folder as the file system holds them, "." and ".." left out, in no
// particular order; empty when the folder cannot be read.
QList<QByteArray> rawNamesIn(const QString &folder);

// True when nothing is found under path, but its folder holds an entry whose name
// decodes to path's file name without being usable: path was made from a listing
// that lost the name's bytes.
bool nameLostInDecoding(const QString &path);
