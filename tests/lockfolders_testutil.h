#pragma once

// Folders of pictures for the lock commands' window tests: each file plain or
// locked under one of two keys, its plain bytes kept to check what a command did.

#include "TestFiles.h"
#include "modCrypto.h"

#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace lockfolders_test {

inline const QString kKey = QStringLiteral("the key");
inline const QString kOtherKey = QStringLiteral("another key");

// The states a file of a test folder is written in.
inline const QString kPlain = QStringLiteral("plain");
inline const QString kUnderKey = QStringLiteral("key");
inline const QString kUnderOther = QStringLiteral("other");

// Makes the folder and writes the named files into it, each a different picture
// in its state: kPlain, or locked under kKey (kUnderKey) or kOtherKey
// (kUnderOther). Each file's plain bytes go into plain, by path.
inline void fillFolder(const QString &folder, const QList<QPair<QString, QString>> &files,
                       QHash<QString, QByteArray> &plain)
{
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    int colour = 0;
    for (const auto &[name, state] : files) {
        const QString path = folder + "/" + name;
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((colour++ * 40) % 360, 200, 200));
        if (!picture.save(path, "PNG"))
            qFatal("cannot write %s", qPrintable(path));
        plain.insert(path, testutil::readFile(path));
        if (state != kPlain && EncryptFile(path, state == kUnderKey ? kKey : kOtherKey) != EncryptResult::Locked)
            qFatal("cannot lock %s", qPrintable(path));
    }
}

} // namespace lockfolders_test
