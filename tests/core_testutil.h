#pragma once

// Helpers shared by the protection core's tests: fixtures made by
// tests/data/crypto/make-fixtures.sh, file contents, and work run in a child process.

#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>
#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace coretest {

inline QString fixturePath(const QString &name)
{
    return QStringLiteral(MURKGLASS_TEST_DATA "/crypto/") + name;
}

using testutil::readFile;
using testutil::writeFile;

// A fixture the test cannot do without; a missing one ends the test program.
inline QByteArray fixture(const QString &name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The tab-separated rows of a fixture table.
inline QList<QStringList> fixtureRows(const QString &name)
{
    QList<QStringList> rows;
    for (const QByteArray &line : fixture(name).split('\n')) {
        if (!line.isEmpty())
            rows.append(QString::fromUtf8(line).split(u'\t'));
    }
    return rows;
}

struct KeyFixture {
    QString name;       // as in the fixture file names
    QString typed;      // the key as a user types it
    QByteArray rc4Key;  // hex of the 16-byte RC4 key md5sum gave for its code page bytes
};

inline QList<KeyFixture> keyFixtures()
{
    QList<KeyFixture> keys;
    for (const QStringList &row : fixtureRows(QStringLiteral("keys.txt")))
        keys.append({row.value(0), row.value(1), row.value(2).toLatin1()});
    return keys;
}

inline QString fixtureKey(const QString &name)
{
    for (const KeyFixture &key : keyFixtures()) {
        if (key.name == name)
            return key.typed;
    }
    qFatal("no key %s in keys.txt", qPrintable(name));
    return {};
}

// Deterministic bytes of every value, 0x00 and 0x80..0xFF included.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; i += 4) {
        const quint32 word = generator.generate();
        std::memcpy(bytes.data() + i, &word, size_t(std::min<qsizetype>(4, size - i)));
    }
    return bytes;
}

// Every entry of a directory, hidden ones included, sorted by name.
inline QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// Runs work in a forked child whose files may grow to at most fileSizeLimit bytes
// (writes beyond fail with EFBIG instead of raising SIGXFSZ). The child's exit code,
// or -1 when it did not exit normally.
inline int runInChild(const std::function<int()> &work, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        if (fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(125);
        _exit(work());
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace coretest
