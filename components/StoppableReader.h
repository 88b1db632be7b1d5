#pragma once

#include <QByteArray>
#include <QIODevice>

#include <functional>

// Reads bytes held in memory, as a decoder's device, and fails every read once
// stopped() says the work is no longer wanted, so that a decoder reading through it
// gives up early instead of running to its end. Not a QBuffer on purpose: Qt's JPEG
// reader takes a QBuffer's bytes directly and would never ask again.
class StoppableReader : public QIODevice
{
public:
    StoppableReader(const QByteArray &bytes, std::function<bool()> stopped);
    // Used on one thread: the one that reads through it.
    ~StoppableReader() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 pos) override;
    // Bytes handed to the reader so far.
    qint64 delivered() const { return m_delivered; }
    bool wasStopped() const { return m_wasStopped; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    std::function<bool()> m_stopped;
    qint64 m_delivered = 0;
    bool m_wasStopped = false;
};
