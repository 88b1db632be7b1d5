#include "MemoryDecryption.h"

#include "modCrypto.h"

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

QByteArray DecryptToMemory(const QString &source, const QString &key, int *result)
{
    int outcome = kErrPathFileAccess;
    QByteArray plain;
    const int fd = ::memfd_create("murkglass-ahead", MFD_CLOEXEC);
    if (fd >= 0) {
        QFile target;
        if (target.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            outcome = DecryptToFile(source, target, key);
            if (outcome == kDecryptOk && target.seek(0))
                plain = target.readAll();
            target.close();
        } else {
            ::close(fd);
        }
    }
    if (outcome == kDecryptOk && plain.isEmpty() && QFile(source).size() > kFormatOverhead)
        outcome = kErrPathFileAccess;
    if (result)
        *result = outcome;
    return outcome == kDecryptOk ? plain : QByteArray();
}
