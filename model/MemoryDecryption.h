#pragma once

#include <QByteArray>
#include <QString>

// Decrypts a protected file into memory only, for decoding an image ahead of need
// on a worker thread: the plain image goes into an anonymous in-memory file of its
// own (never the view file, which belongs to the window's thread, and never a file
// on disk), is read back, and the in-memory file is closed at once, which frees it.
// Never asks for a key and never shows a message. Safe to call on any thread.
//
// result (when given) receives what DecryptToFile reports: kDecryptOk, kDecryptRefused
// (not a protected file, or the key does not open it) or an error number; the
// returned bytes are empty unless it is kDecryptOk.
QByteArray DecryptToMemory(const QString &source, const QString &key, int *result = nullptr);
