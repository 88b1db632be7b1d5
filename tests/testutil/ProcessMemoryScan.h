#pragma once

// Searches the memory of the running process, as someone with access to
// /proc/<pid>/mem would, for byte runs that must not be there (a key, a decrypted
// file's bytes, a decoded pixel row). The runs are never held whole by the scan: each
// is given as a random mask and the run XOR the mask, and memory is compared
// through the mask, so the scan's own data cannot be what it finds.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testutil {

// A byte run to look for, never held in the clear: masked = run XOR mask.
struct MaskedNeedle {
    QString name;
    QByteArray mask;
    QByteArray masked;

    qsizetype size() const { return masked.size(); }
    // Byte i of the run; for building what must be typed or compared, one at a time.
    unsigned char at(qsizetype i) const
    {
        return static_cast<unsigned char>(masked.at(i) ^ mask.at(i));
    }
    bool matches(const unsigned char *memory) const
    {
        const auto *m = reinterpret_cast<const unsigned char *>(mask.constData());
        const auto *x = reinterpret_cast<const unsigned char *>(masked.constData());
        for (qsizetype i = 0; i < masked.size(); ++i) {
            if ((memory[i] ^ m[i]) != x[i])
                return false;
        }
        return true;
    }
};

// Where one needle was found: how often, and in which mappings.
struct NeedleHits {
    QString name;
    int count = 0;
    // Mapping ("[heap]", "[stack]", "anon", a file's name) to count.
    QMap<QString, int> byMapping;
    // The first few hits, as "address in start-end perms name", for a report.
    QStringList samples;

    QString summary() const
    {
        QStringList parts;
        for (auto it = byMapping.cbegin(); it != byMapping.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        return QStringLiteral("%1: %2 hit(s)%3")
            .arg(name)
            .arg(count)
            .arg(parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + ')');
    }
};

struct MemoryScanResult {
    QList<NeedleHits> needles;
    qint64 bytesScanned = 0;
    int mappingsScanned = 0;
    int mappingsUnreadable = 0;

    const NeedleHits &operator[](const QString &name) const
    {
        for (const NeedleHits &hits : needles) {
            if (hits.name == name)
                return hits;
        }
        static const NeedleHits none;
        return none;
    }
    int total() const
    {
        int sum = 0;
        for (const NeedleHits &hits : needles)
            sum += hits.count;
        return sum;
    }
    QString report() const
    {
        QStringList lines;
        for (const NeedleHits &hits : needles)
            lines << hits.summary();
        lines << QStringLiteral("%1 MiB in %2 mappings scanned, %3 unreadable")
                     .arg(bytesScanned >> 20)
                     .arg(mappingsScanned)
                     .arg(mappingsUnreadable);
        return lines.join('\n');
    }
};

// Every readable mapping of this process, read through /proc/self/mem. The scan's
// own read buffer (a mapping of its own, wiped afterwards) is left out.
inline MemoryScanResult scanProcessMemory(const QList<MaskedNeedle> &needles)
{
    MemoryScanResult result;
    qsizetype longest = 1;
    for (const MaskedNeedle &needle : needles) {
        NeedleHits hits;
        hits.name = needle.name;
        result.needles << hits;
        longest = std::max(longest, needle.size());
    }

    struct Mapping {
        quintptr start = 0;
        quintptr end = 0;
        QString perms;
        QString name;
    };
    QList<Mapping> mappings;
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return result;
        // Read whole before scanning: the list must not change under the scan.
        const QList<QByteArray> lines = maps.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 5)
                continue;
            const QList<QByteArray> range = fields.at(0).split('-');
            Mapping m;
            m.start = range.value(0).toULongLong(nullptr, 16);
            m.end = range.value(1).toULongLong(nullptr, 16);
            m.perms = QString::fromLatin1(fields.at(1));
            m.name = fields.size() > 5 ? QString::fromLocal8Bit(fields.mid(5).join(' ')) : QString();
            mappings << m;
        }
    }

    // The stack of each other thread, found by where its stack pointer is while it
    // waits in a system call; named after the thread.
    QList<QPair<quintptr, QString>> threadStacks;
    {
        QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile syscall(tasks.filePath(tid + QStringLiteral("/syscall")));
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (!syscall.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = syscall.readAll().simplified().split(' ');
            if (fields.size() >= 8)
                threadStacks << qMakePair(quintptr(fields.at(7).toULongLong(nullptr, 16)),
                                          QString::fromUtf8(comm.readAll().trimmed()));
        }
    }

    constexpr qsizetype kChunk = qsizetype(4) << 20;
    auto *buffer = static_cast<unsigned char *>(
        ::mmap(nullptr, size_t(kChunk), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buffer == MAP_FAILED)
        return result;
    const auto bufferStart = reinterpret_cast<quintptr>(buffer);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        ::munmap(buffer, size_t(kChunk));
        return result;
    }

    for (const Mapping &m : std::as_const(mappings)) {
        if (!m.perms.startsWith('r') || m.end <= m.start || (m.start <= bufferStart && bufferStart < m.end))
            continue;
        // Thread stacks of this process show no name; the main one does.
        QString label = m.name.isEmpty() ? QStringLiteral("anon %1K").arg((m.end - m.start) >> 10)
                                         : m.name.section('/', -1);
        for (const auto &[sp, thread] : std::as_const(threadStacks)) {
            if (m.start <= sp && sp < m.end)
                label = QStringLiteral("stack of \"%1\"").arg(thread);
        }
        QList<quintptr> lastHit(needles.size(), 0);
        bool readAny = false;
        quintptr at = m.start;
        while (at < m.end) {
            const qsizetype want = qsizetype(std::min<quintptr>(quintptr(kChunk), m.end - at));
            const ssize_t got = ::pread(mem, buffer, size_t(want), off_t(at));
            if (got <= 0) {
                // A page that cannot be read ([vvar], a mapping gone meanwhile): the next one.
                if (got < 0 && errno == EINTR)
                    continue;
                at = (at | 4095) + 1;
                continue;
            }
            readAny = true;
            result.bytesScanned += got;
            for (qsizetype n = 0; n < needles.size(); ++n) {
                const MaskedNeedle &needle = needles.at(n);
                if (needle.size() == 0 || needle.size() > got)
                    continue;
                const unsigned char first = needle.at(0);
                const unsigned char *p = buffer;
                const unsigned char *const last = buffer + (got - needle.size());
                while (p <= last) {
                    p = static_cast<const unsigned char *>(std::memchr(p, first, size_t(last - p + 1)));
                    if (!p)
                        break;
                    if (needle.matches(p)) {
                        const quintptr address = at + quintptr(p - buffer);
                        // Chunks overlap: a hit in the overlap is found twice.
                        if (address > lastHit[n] || lastHit[n] == 0) {
                            lastHit[n] = address;
                            NeedleHits &hits = result.needles[n];
                            ++hits.count;
                            ++hits.byMapping[label];
                            if (hits.samples.size() < 8) {
                                hits.samples << QStringLiteral("0x%1 in %2-%3 %4 %5")
                                                    .arg(address, 0, 16)
                                                    .arg(m.start, 0, 16)
                                                    .arg(m.end, 0, 16)
                                                    .arg(m.perms, m.name);
                            }
                        }
                    }
                    ++p;
                }
            }
            if (at + quintptr(got) >= m.end)
                break;
            // The next chunk starts early enough to find a run that crosses this end.
            at += quintptr(std::max<qsizetype>(got - (longest - 1), 1));
        }
        if (readAny)
            ++result.mappingsScanned;
        else
            ++result.mappingsUnreadable;
    }
    ::close(mem);
    std::memset(buffer, 0, size_t(kChunk));
    ::munmap(buffer, size_t(kChunk));
    return result;
}

} // namespace testutil
