#include "StoppableReader.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// A decoder whose reads were refused goes on to report the data it did not get as
// damaged. On the thread where that happens, while the stopped reader lives, such
// a report is no news: it is dropped, and every other message goes on as before.
thread_local int t_stoppedReaders = 0;
std::atomic<QtMessageHandler> g_nextHandler{nullptr};

bool isImageReaderCategory(const char *category)
{
    static constexpr char kPrefix[] = "qt.gui.imageio";
    return category && std::strncmp(category, kPrefix, sizeof kPrefix - 1) == 0;
}

void dropReportsOfStoppedReads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_stoppedReaders > 0 && type == QtWarningMsg && isImageReaderCategory(context.category))
        return;
    if (const QtMessageHandler next = g_nextHandler.load())
        next(type, context, message);
}

void installHandlerOnce()
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_nextHandler.store(qInstallMessageHandler(dropReportsOfStoppedReads)); });
}

} // namespace

StoppableReader::StoppableReader(const QByteArray &bytes, std::function<bool()> stopped)
    : m_bytes(bytes), m_stopped(std::move(stopped))
{
}

StoppableReader::~StoppableReader()
{
    if (m_wasStopped)
        --t_stoppedReaders;
}

bool StoppableReader::seek(qint64 pos)
{
    return pos >= 0 && pos <= m_bytes.size() && QIODevice::seek(pos);
}

qint64 StoppableReader::readData(char *data, qint64 maxSize)
{
    if (m_wasStopped || (m_stopped && m_stopped())) {
        if (!m_wasStopped) {
            installHandlerOnce();
            ++t_stoppedReaders;
        }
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
