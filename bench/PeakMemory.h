#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The process's peak resident set, as the kernel keeps it (VmHWM), and a way to
// start it afresh, so that each case of a benchmark reports its own peak.

inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// MiB; -1 when the kernel does not tell.
inline double peakMemoryMiB()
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
