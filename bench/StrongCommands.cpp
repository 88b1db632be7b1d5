// The strong format's commands of murkglass-bench, on whole files:
//
//   murkglass-bench lock --strong [--limits OPS MEMBYTES] PATH KEY
//   murkglass-bench unlock PATH KEY                  (PATH a "002" file)
//   murkglass-bench decrypt-to SOURCE TARGET KEY     (SOURCE a "002" file)
//
// lock --strong locks a plain file, or re-protects a "001" file that KEY opens, in one
// pass. The new content goes to a QSaveFile beside the target and replaces it only
// when complete; on any failure the target stays as it was. Besides the wall time
// the line printed gives the key derivation's time and the peak resident memory up
// to its end (Argon2id's memory included), then the peak resident memory of the
// streaming alone (measured after the derivation gave its memory back).

#include "StrongCommands.h"

#include "StrongFormat.h"
#include "modCrypto.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#include <sys/resource.h>

namespace {

struct Outcome {
    bool done = false;
    QString text;
};

struct Timing {
    double derivationSeconds = 0;
    double derivationCpuSeconds = 0; // less disturbed than wall time by other work on the machine
    double derivationPeakMiB = 0; // peak resident memory up to the end of the derivation
};

// Starts writing a new file back to disk every 8 MiB while the rest is still being
// encrypted, as the compatible format's routines do, so the flush before the rename
// waits only for the tail and the two formats are timed alike.
class Writeback
{
public:
    explicit Writeback(QFileDevice &file) : m_file(file) {}
    void operator()()
    {
#ifdef Q_OS_LINUX
        constexpr qint64 kStep = 8 << 20;
        const qint64 end = m_file.pos() & ~qint64(4095);
        if (end - m_started >= kStep) {
            ::sync_file_range(m_file.handle(), m_started, end - m_started, SYNC_FILE_RANGE_WRITE);
            m_started = end;
        }
#endif
    }

private:
    QFileDevice &m_file;
    qint64 m_started = 0;
};

// Peak resident memory from here on: the derivation's memory is given back by then,
// and the kernel's high-water mark is reset so that it counts the streaming alone
// (the process's maximum RSS that getrusage or /usr/bin/time report is reset with it).
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

QString describe(StrongStatus status)
{
    switch (status) {
    case StrongStatus::Ok:
        return QStringLiteral("done");
    case StrongStatus::KeyRefused:
        return QStringLiteral("key refused");
    case StrongStatus::Damaged:
        return QStringLiteral("damaged");
    case StrongStatus::LimitsRefused:
        return QStringLiteral("limits refused (damaged)");
    case StrongStatus::NoKey:
        return QStringLiteral("no key");
    case StrongStatus::ReadFailed:
        return QStringLiteral("read failed");
    case StrongStatus::WriteFailed:
        return QStringLiteral("write failed");
    case StrongStatus::OutOfMemory:
        return QStringLiteral("out of memory");
    }
    return {};
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

StrongKey timedDerive(const QString &key, const StrongKdfParams &params, Timing &timing)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    StrongKey derived = DeriveStrongKey(key, params);
    timing.derivationSeconds = double(timer.nsecsElapsed()) / 1e9;
    timing.derivationCpuSeconds = cpuSeconds() - cpuBefore;
    timing.derivationPeakMiB = peakMemoryMiB();
    return derived;
}

// Writes target anew through write(); it replaces target only when write() gave Ok
// and everything reached the disk.
template <typename Write>
Outcome replaceWith(const QString &target, Write &&write)
{
    QSaveFile out(target);
    // Unbuffered, so that a failed write is seen at once and never hidden by commit().
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, QStringLiteral("cannot write %1, left as it was").arg(target)};
    Writeback writeback(out);
    resetPeakMemory();
    const StrongStatus status = write(out, writeback);
    if (status != StrongStatus::Ok) {
        out.cancelWriting();
        return {false, describe(status) + QStringLiteral(", left as it was")};
    }
    if (!out.commit())
        return {false, QStringLiteral("write failed, left as it was")};
    return {true, QStringLiteral("done")};
}

Outcome lockStrong(const QString &path, const QString &key, StrongLimits limits, Timing &timing)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || in.isSequential())
        return {false, QStringLiteral("cannot read, left as it was")};
    const QByteArray probe = in.read(257);
    const bool compatible = probe.startsWith("RORUDUVEDA 001") && in.size() >= kFormatOverhead
        && !IsInvalidKey(probe.left(kHeaderSize), key);
    if (probe.toUpper().contains(kMagic) && !compatible)
        return {false, QStringLiteral("already protected, left as it was")};
    const StrongKey strongKey = timedDerive(key, NewStrongKdfParams(limits), timing);
    if (strongKey.isCleared())
        return {false, QStringLiteral("key derivation failed, left as it was")};
    if (!in.seek(compatible ? kHeaderSize : 0))
        return {false, QStringLiteral("cannot read, left as it was")};
    Outcome outcome = replaceWith(path, [&](QSaveFile &out, Writeback &writeback) {
        return compatible ? StrongUpgradeStream(in, in.size() - kFormatOverhead, key, out, strongKey, writeback)
                          : StrongEncryptStream(in, in.size(), out, strongKey, writeback);
    });
    if (outcome.done)
        outcome.text = compatible ? QStringLiteral("upgraded from 001 to 002") : QStringLiteral("locked (002)");
    return outcome;
}

Outcome decryptStrong(const QString &source, const QString &target, const QString &key, Timing &timing)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {false, QStringLiteral("cannot read, left as it was")};
    const QByteArray bytes = in.read(kHeaderSize);
    if (ProtectedVersionOf(bytes) == ProtectedVersion::Unknown)
        return {false, QStringLiteral("This file was protected by a newer version of Murkglass.")};
    StrongHeader header;
    if (const StrongStatus status = ParseStrongHeader(bytes, &header); status != StrongStatus::Ok)
        return {false, describe(status) + QStringLiteral(", left as it was")};
    const StrongKey strongKey = timedDerive(key, header.kdf, timing);
    if (strongKey.isCleared())
        return {false, QStringLiteral("key derivation failed, left as it was")};
    if (!StrongKeyOpens(header, strongKey))
        return {false, QStringLiteral("key refused, left as it was")};
    Outcome outcome = replaceWith(target, [&](QSaveFile &out, Writeback &writeback) {
        return StrongDecryptStream(in, header, out, strongKey, writeback);
    });
    if (outcome.done)
        outcome.text = source == target ? QStringLiteral("unlocked (002)") : QStringLiteral("decrypted (002)");
    return outcome;
}

bool isStrongOrNewer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const ProtectedVersion version = ProtectedVersionOf(file.read(kHeaderSize));
    return version == ProtectedVersion::Strong || version == ProtectedVersion::Unknown;
}

std::optional<StrongLimits> parseLimits(const char *ops, const char *mem)
{
    bool opsOk = false, memOk = false;
    const StrongLimits limits{QByteArray(ops).toULongLong(&opsOk), QByteArray(mem).toULongLong(&memOk)};
    if (!opsOk || !memOk || !strongLimitsAcceptable(limits))
        return std::nullopt;
    return limits;
}

} // namespace

int runStrongCommand(int argc, char **argv)
{
    if (argc < 2)
        return kNotAStrongCommand;
    const char *command = argv[1];
    Outcome outcome;
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    if (std::strcmp(command, "lock") == 0 && argc >= 3 && std::strcmp(argv[2], "--strong") == 0) {
        StrongLimits limits = kStrongDefaultLimits;
        int next = 3;
        if (argc >= 4 && std::strcmp(argv[3], "--limits") == 0) {
            const auto given = argc >= 6 ? parseLimits(argv[4], argv[5]) : std::nullopt;
            if (!given) {
                std::fputs("murkglass-bench: --limits OPS MEMBYTES out of bounds\n", stderr);
                return 2;
            }
            limits = *given;
            next = 6;
        }
        if (argc != next + 2) {
            std::fputs("usage: murkglass-bench lock --strong [--limits OPS MEMBYTES] PATH KEY\n", stderr);
            return 2;
        }
        timer.restart();
        outcome = lockStrong(QFile::decodeName(argv[next]), QString::fromUtf8(argv[next + 1]), limits, timing);
    } else if (std::strcmp(command, "unlock") == 0 && argc == 4 && isStrongOrNewer(QFile::decodeName(argv[2]))) {
        const QString path = QFile::decodeName(argv[2]);
        outcome = decryptStrong(path, path, QString::fromUtf8(argv[3]), timing);
    } else if (std::strcmp(command, "decrypt-to") == 0 && argc == 5 && isStrongOrNewer(QFile::decodeName(argv[2]))) {
        outcome = decryptStrong(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]), QString::fromUtf8(argv[4]),
                                timing);
    } else {
        return kNotAStrongCommand;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%s: %s, %.3f s wall time; key derivation %.3f s, peak RSS %.1f MiB; streaming peak RSS %.1f MiB; "
                "derivation CPU %.3f s\n",
                command, qPrintable(outcome.text), seconds, timing.derivationSeconds, timing.derivationPeakMiB,
                peakMemoryMiB(), timing.derivationCpuSeconds);
    return outcome.done ? 0 : 1;
}
