#pragma once

// Reading images the ways the program does: from a file by name, from memory
// with the format found from the content (as the image pane reads), and from a
// stream that cannot seek (as a pipe or socket would be).

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QIODevice>

#include <algorithm>
#include <cstdlib>

namespace testutil {

// A read-only stream over a byte array: the reader cannot seek or learn the
// amount of data in advance.
class SequentialDevice : public QIODevice
{
public:
    explicit SequentialDevice(const QByteArray &data) : m_data(data) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_data.size()) - m_offset);
        std::copy_n(m_data.constData() + m_offset, count, data);
        m_offset += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
};

enum class Source { Memory, Stream };

// Reads one image from bytes with auto-transform on, as the image pane does. With
// no format given, the reader must recognise the content.
inline QImage readImage(const QByteArray &bytes, Source source = Source::Memory, const QByteArray &format = {})
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    SequentialDevice stream(data);
    QIODevice *device = source == Source::Stream ? static_cast<QIODevice *>(&stream) : &buffer;
    device->open(QIODevice::ReadOnly);
    QImageReader reader(device, format);
    reader.setAutoTransform(true);
    return reader.read();
}

// Largest difference of any of the red, green, blue and alpha samples, on Qt's
// 16-bit scale (an 8-bit step is 257).
inline int sampleDifference(QColor a, QColor b)
{
    const QRgba64 x = a.rgba64(), y = b.rgba64();
    return std::max({std::abs(int(x.red()) - int(y.red())), std::abs(int(x.green()) - int(y.green())),
                     std::abs(int(x.blue()) - int(y.blue())), std::abs(int(x.alpha()) - int(y.alpha()))});
}

} // namespace testutil
