#pragma once

#include "StrongKey.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Decrypts a protected file into memory only, for decoding an image off the
// window's thread: the plain image is written straight into the array returned,
// which the decoder then reads; no file holds it at any time, on disk or in memory.
// Never asks for a key and never shows a message. Safe to call on any thread.
//
// strongKey, unless cleared, is the key of a "002" file, derived beforehand for its
// salt and limits: nothing is derived then, and a file of other parameters is
// refused. A cleared one derives the key from key (slow: never on the window's
// thread).
// length: a negative length reads the whole image; otherwise only its first length
// bytes are decrypted (to learn the image's size from its header).
// stopped, when given, is asked as the decryption goes: once it says true the
// decryption ends and nothing is returned.
//
// An image larger than the decoders take (kLargestImageBytes) is refused
// before anything is decrypted.
//
// result (when given) receives what DecryptToDevice reports: kDecryptOk, kDecryptRefused
// (not a protected file, or the key does not open it) or an error number; the
// returned bytes are empty unless it is kDecryptOk (for a head: unless it got bytes).
// Bytes that are not returned are overwritten before they are let go.
QByteArray DecryptToMemory(const QString &source, const QString &key, int *result = nullptr,
                           const StrongKey &strongKey = {}, qint64 length = -1,
                           const std::function<bool()> &stopped = {});
