#pragma once

// Whole-file reads and writes for setting up and checking files on disk.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testutil {

// Replaces the file's content with bytes; false unless all of them were written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The file's content; empty when it is missing or cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testutil
