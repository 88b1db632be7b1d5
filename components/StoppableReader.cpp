#include "StoppableReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

StoppableReader::StoppableReader(const QByteArray &bytes, std::function<bool()> stopped)
    : m_bytes(bytes), m_stopped(std::move(stopped))
{
}

bool StoppableReader::seek(qint64 pos)
{
    return pos >= 0 && pos <= m_bytes.size() && QIODevice::seek(pos);
}

qint64 StoppableReader::readData(char *data, qint64 maxSize)
{
    if (m_wasStopped || (m_stopped && m_stopped())) {
        m_wasStopped = true;
        setErrorString(QStringLiteral("stopped"));
        return -1;
    }
    const qint64 n = std::min(maxSize, m_bytes.size() - pos());
    if (n <= 0)
        return 0;
    std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
    m_delivered += n;
    return n;
}
