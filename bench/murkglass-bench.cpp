// Runs one protection core routine on one file and prints its wall time.
//
//   murkglass-bench lock PATH KEY
//   murkglass-bench unlock PATH KEY
//   murkglass-bench decrypt-to SOURCE TARGET KEY
//   murkglass-bench lock --strong [--limits OPS MEMBYTES] PATH KEY
//
// unlock and decrypt-to read either format; lock writes the compatible format, lock
// --strong the strong one (StrongCommands.cpp). KEY is UTF-8 text and reaches the
// cipher as a typed key does. Exits 0 exactly when the work was done: lock locked the
// file (a file that was already protected is not work done), unlock and decrypt-to
// report success; 1 otherwise, 2 on bad usage.

#include "StrongCommands.h"
#include "modCrypto.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

struct Outcome {
    bool done = false;
    QString text;
};

Outcome lock(const QString &path, const QString &key)
{
    switch (EncryptFile(path, key)) {
    case EncryptResult::Locked:
        return {true, QStringLiteral("locked")};
    case EncryptResult::AlreadyProtected:
        return {false, QStringLiteral("already protected, left as it was")};
    case EncryptResult::Failed:
        break;
    }
    return {false, QStringLiteral("failed, left as it was")};
}

Outcome unlock(const QString &path, const QString &key)
{
    switch (DecryptFile(path, key)) {
    case DecryptResult::Unlocked:
        return {true, QStringLiteral("unlocked")};
    case DecryptResult::NotProtected:
        return {false, QStringLiteral("not protected, left as it was")};
    case DecryptResult::KeyRefused:
        return {false, QStringLiteral("key refused, left as it was")};
    case DecryptResult::Failed:
        break;
    }
    return {false, QStringLiteral("failed, left as it was")};
}

Outcome decryptTo(const QString &source, const QString &target, const QString &key)
{
    const int result = DecryptToFile(source, target, key);
    if (result == kDecryptOk)
        return {true, QStringLiteral("decrypted")};
    if (result == kDecryptRefused)
        return {false, QStringLiteral("not protected or key refused")};
    return {false, QStringLiteral("failed with error %1").arg(result)};
}

int usage()
{
    std::fputs("usage: murkglass-bench lock PATH KEY\n"
               "       murkglass-bench unlock PATH KEY\n"
               "       murkglass-bench decrypt-to SOURCE TARGET KEY\n"
               "       murkglass-bench lock --strong [--limits OPS MEMBYTES] PATH KEY\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int result = runStrongCommand(argc, argv); result != kNotAStrongCommand)
        return result;
    if (argc < 2)
        return usage();
    const char *command = argv[1];
    const bool isDecryptTo = std::strcmp(command, "decrypt-to") == 0;
    if (argc != (isDecryptTo ? 5 : 4))
        return usage();
    const QString path = QFile::decodeName(argv[2]);
    const QString key = QString::fromUtf8(argv[argc - 1]);

    QElapsedTimer timer;
    timer.start();
    Outcome outcome;
    if (std::strcmp(command, "lock") == 0)
        outcome = lock(path, key);
    else if (std::strcmp(command, "unlock") == 0)
        outcome = unlock(path, key);
    else if (isDecryptTo)
        outcome = decryptTo(path, QFile::decodeName(argv[3]), key);
    else
        return usage();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    std::printf("%s: %s, %.3f s wall time\n", command, qPrintable(outcome.text), seconds);
    return outcome.done ? 0 : 1;
}
