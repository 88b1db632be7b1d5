#include "MemoryDecryption.h"

#include "ImageLimits.h"
#include "FileAccess.h"
#include "modCrypto.h"

#include <QIODevice>

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Takes the plain image into one array, reserved at its full length up front so it
// is never moved while it grows, up to a length; refuses what comes after it, and
// everything once stopped.
//
// Nothing is reserved before the first bytes come: the decryption refuses an image
// over the size limit before it writes any, so the file's length (which a swapped
// file can make tens of gigabytes) never decides an allocation by itself; and the
// reservation is capped at the limit. An allocation that fails ends the decryption
// as out of memory rather than the program.
class PlainImageSink : public QIODevice
{
public:
    PlainImageSink(qint64 capacity, qint64 limit, const std::function<bool()> &stopped)
        : m_capacity(std::clamp<qint64>(limit >= 0 ? std::min(capacity, limit) : capacity, 0,
                                        kLargestImageBytes)),
          m_limit(limit), m_stopped(stopped)
    {
        open(QIODevice::WriteOnly);
    }
    ~PlainImageSink() override { wipe(); }

    QByteArray take() { return std::exchange(m_bytes, QByteArray()); }
    bool ranOutOfMemory() const { return m_outOfMemory; }
    void wipe()
    {
        if (!m_bytes.isEmpty() && m_bytes.isDetached())
            m_bytes.fill('\0');
        m_bytes = QByteArray();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        if (m_stopped && m_stopped())
            return -1;
        if (m_limit >= 0)
            n = std::min(n, m_limit - m_bytes.size());
        try {
            if (m_bytes.capacity() == 0)
                m_bytes.reserve(std::max(m_capacity, n));
            // A larger image than the file's length promised would move the array:
            // what it leaves behind is wiped with it.
            if (m_bytes.size() + n > m_bytes.capacity()) {
                QByteArray larger;
                larger.reserve(std::max<qint64>(m_bytes.size() + n, 2 * m_bytes.capacity()));
                larger.append(m_bytes);
                wipe();
                m_bytes = std::move(larger);
            }
        } catch (const std::bad_alloc &) {
            m_outOfMemory = true;
            return -1;
        }
        m_bytes.append(data, n);
        return n;
    }

private:
    const qint64 m_capacity;
    bool m_outOfMemory = false;
    QByteArray m_bytes;
    const qint64 m_limit;
    const std::function<bool()> &m_stopped;
};

} // namespace

QByteArray DecryptToMemory(const QString &source, const QString &key, int *result, const StrongKey &strongKey,
                           qint64 length, const std::function<bool()> &stopped)
{
    // The image is shorter than the protected file that holds it.
    PlainImageSink sink(std::max<qint64>(RegularFileSize(source), 0), length, stopped);
    // No image larger than the decoder would take is decrypted at all.
    int outcome = DecryptToDevice(source, sink, key, strongKey, nullptr, kLargestImageBytes);
    QByteArray plain;
    const bool stoppedMeanwhile = stopped && stopped();
    if (outcome == kDecryptOk && !stoppedMeanwhile)
        plain = sink.take();
    else if (outcome == kErrDiskFull && length >= 0 && !stoppedMeanwhile)
        plain = sink.take(); // the device took the head and refused the rest
    if (stoppedMeanwhile && outcome == kDecryptOk)
        outcome = kErrDiskFull;
    if (sink.ranOutOfMemory()) {
        plain = QByteArray();
        outcome = kErrOutOfMemory;
    }
    if (result)
        *result = outcome;
    return plain;
}
