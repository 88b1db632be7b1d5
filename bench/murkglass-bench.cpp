// Runs one protection core routine on one file and prints its wall time.
//
//   murkglass-bench lock PATH KEY
//   murkglass-bench lock --strong [--limits OPS MEMBYTES] PATH KEY
//   murkglass-bench unlock PATH KEY
//   murkglass-bench decrypt-to SOURCE TARGET KEY
//
// lock writes the compatible format, lock --strong the strong one (a "001" file that
// KEY opens is re-protected as "002"); unlock and decrypt-to read either format. All
// of them are the program's own routines (EncryptFile, DecryptFile, DecryptToFile).
// KEY is UTF-8 text and reaches the routines as a typed key does. Exits 0 exactly
// when the work was done: lock locked the file (a file that was already protected is
// not work done), unlock and decrypt-to report success; 1 otherwise, 2 on bad usage.
//
// When a strong key was derived, the line also gives the derivation's wall and CPU
// time and the peak resident memory up to its end (Argon2id's memory included), then
// the peak resident memory of the streaming alone: the derivation gives its memory
// back before the first chunk, and the kernel's high-water mark is reset right after
// it (the maximum RSS that getrusage or /usr/bin/time report is reset with it).

#include "FileAccess.h"
#include "PeakMemory.h"
#include "StrongFormat.h"
#include "modCrypto.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/resource.h>

namespace {

struct Outcome {
    bool done = false;
    QString text;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The strong key's derivation, timed: the routines derive through this cache.
struct Derivation {
    bool ran = false;
    double seconds = 0;
    double cpuSeconds = 0; // less disturbed than wall time by other work on the machine
    double peakMiB = 0;
};

StrongKeyCache::Deriver timedDeriver(Derivation &derivation)
{
    return [&derivation](const QString &text, const StrongKdfParams &params) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuSeconds();
        StrongKey key = DeriveStrongKey(text, params);
        derivation = {true, double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpuBefore, peakMemoryMiB()};
        resetPeakMemory();
        return key;
    };
}

QString describe(FailureReason reason)
{
    switch (reason) {
    case FailureReason::AlreadyProtected:
        return QStringLiteral("already protected");
    case FailureReason::NotProtected:
        return QStringLiteral("not protected");
    case FailureReason::KeyRefused:
        return QStringLiteral("key refused");
    case FailureReason::Damaged:
        return QStringLiteral("damaged");
    case FailureReason::NewerVersion:
        return QStringLiteral("protected by a newer version");
    case FailureReason::ChangedMeanwhile:
        return QStringLiteral("changed meanwhile");
    case FailureReason::DiskFull:
        return QStringLiteral("disk full");
    case FailureReason::OutOfMemory:
        return QStringLiteral("out of memory");
    case FailureReason::NotRegularFile:
        return QStringLiteral("not a regular file");
    case FailureReason::NotFound:
        return QStringLiteral("not found");
    default:
        return QStringLiteral("failed (reason %1)").arg(int(reason));
    }
}

Outcome refused(FailureReason reason)
{
    return {false, describe(reason) + QStringLiteral(", left as it was")};
}

// Read through the core's own rule, so a FIFO or device named like an image is never
// opened for data here either (opening a FIFO waits for a writer): the routine then
// refuses it as it refuses any such file.
ProtectedVersion versionOf(const QString &path)
{
    FailureReason reason = FailureReason::None;
    QByteArray header;
    const FileDescriptor fd = openRegularFile(path, &reason);
    return fd && readAt(fd.get(), 0, kHeaderSize, &header, &reason) ? ProtectedVersionOf(header)
                                                                    : ProtectedVersion::NotProtected;
}

QString formatName(ProtectedVersion version)
{
    return version == ProtectedVersion::Strong ? QStringLiteral(" (002)") : QString();
}

Outcome lock(const QString &path, const QString &key, const LockOptions &options)
{
    const ProtectedVersion before = versionOf(path);
    FileOutcome outcome;
    if (EncryptFile(path, key, &outcome, options) != EncryptResult::Locked)
        return refused(outcome.reason);
    if (before == ProtectedVersion::Compatible)
        return {true, QStringLiteral("upgraded from 001 to 002")};
    return {true, options.strong ? QStringLiteral("locked (002)") : QStringLiteral("locked")};
}

Outcome unlock(const QString &path, const QString &key, StrongKeyCache &keys)
{
    const ProtectedVersion version = versionOf(path);
    FileOutcome outcome;
    if (DecryptFile(path, key, &outcome, &keys) != DecryptResult::Unlocked)
        return refused(outcome.reason);
    return {true, QStringLiteral("unlocked") + formatName(version)};
}

Outcome decryptTo(const QString &source, const QString &target, const QString &key, StrongKeyCache &keys)
{
    FailureReason reason = FailureReason::None;
    if (DecryptToFile(source, target, key, &reason, &keys) != kDecryptOk)
        return refused(reason);
    return {true, QStringLiteral("decrypted") + formatName(versionOf(source))};
}

std::optional<StrongLimits> parseLimits(const char *ops, const char *mem)
{
    bool opsOk = false, memOk = false;
    const StrongLimits limits{QByteArray(ops).toULongLong(&opsOk), QByteArray(mem).toULongLong(&memOk)};
    if (!opsOk || !memOk || !strongLimitsAcceptable(limits))
        return std::nullopt;
    return limits;
}

int usage()
{
    std::fputs("usage: murkglass-bench lock [--strong [--limits OPS MEMBYTES]] PATH KEY\n"
               "       murkglass-bench unlock PATH KEY\n"
               "       murkglass-bench decrypt-to SOURCE TARGET KEY\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const char *command = argv[1];
    int next = 2;
    LockOptions options;
    Derivation derivation;
    StrongKeyCache keys(timedDeriver(derivation));
    if (std::strcmp(command, "lock") == 0 && argc > next && std::strcmp(argv[next], "--strong") == 0) {
        ++next;
        StrongLimits limits = kStrongDefaultLimits;
        if (argc > next && std::strcmp(argv[next], "--limits") == 0) {
            const auto given = argc > next + 2 ? parseLimits(argv[next + 1], argv[next + 2]) : std::nullopt;
            if (!given) {
                std::fputs("murkglass-bench: --limits OPS MEMBYTES out of bounds\n", stderr);
                return 2;
            }
            limits = *given;
            next += 3;
        }
        options = LockOptions::strongJob(&keys, limits);
    }
    const bool isDecryptTo = std::strcmp(command, "decrypt-to") == 0;
    if (argc != next + (isDecryptTo ? 3 : 2))
        return usage();
    const QString path = QFile::decodeName(argv[next]);
    const QString key = QString::fromUtf8(argv[argc - 1]);

    QElapsedTimer timer;
    timer.start();
    Outcome outcome;
    if (std::strcmp(command, "lock") == 0)
        outcome = lock(path, key, options);
    else if (std::strcmp(command, "unlock") == 0)
        outcome = unlock(path, key, keys);
    else if (isDecryptTo)
        outcome = decryptTo(path, QFile::decodeName(argv[next + 1]), key, keys);
    else
        return usage();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    std::printf("%s: %s, %.3f s wall time", command, qPrintable(outcome.text), seconds);
    if (derivation.ran) {
        std::printf("; key derivation %.3f s, peak RSS %.1f MiB; streaming peak RSS %.1f MiB; derivation CPU %.3f s",
                    derivation.seconds, derivation.peakMiB, peakMemoryMiB(), derivation.cpuSeconds);
    }
    std::printf("\n");
    return outcome.done ? 0 : 1;
}
