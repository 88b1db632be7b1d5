// An image file held in memory: decoding into a reused buffer, scaled decoding,
// and letting go of the bytes.

#include "EncodedImage.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

// Red on the left half, the given colour on the right.
QImage halves(QSize size, QColor right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The right half starts at width / 2 and spans width - width / 2, so for an odd width the
    // extra column goes to the right, e.g. 333 gives 166 red and 167 coloured.
    QPainter(&image).fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return image;
}

bool near(QColor a, QColor b)
{
    // A tolerance of 40 per channel absorbs JPEG artefacts and the colour blending that scaling
    // causes.
    return qAbs(a.red() - b.red()) <= 40 && qAbs(a.green() - b.green()) <= 40 && qAbs(a.blue() - b.blue()) <= 40;
}

} // namespace

class tst_EncodedImage : public QObject
{
    Q_OBJECT

private slots:
    void decodeIntoReusesAnUnsharedBuffer();
    void decodeIntoLeavesASharedBufferAlone();
    void scaledDecode_data();
    void scaledDecode();
    void releasedBytesKeepTheImageKnown();
};

// A buffer no other QImage shares must be decoded into in place: the pixel pointer stays the same
// while the content becomes the second image.
void tst_EncodedImage::decodeIntoReusesAnUnsharedBuffer()
{
    EncodedImage first, second;
    QVERIFY(first.loadBytes(encoded(halves({320, 200}, Qt::blue), "png")));
    QVERIFY(second.loadBytes(encoded(halves({320, 200}, Qt::green), "png")));

    QImage buffer;
    QVERIFY(first.decodeInto(buffer));
    const uchar *pixels = buffer.constBits();
    QVERIFY(second.decodeInto(buffer));
    QCOMPARE(buffer.constBits(), pixels);
    // Column 300 lies in the right half of a 320-wide image, where the second image is green.
    QVERIFY(near(buffer.pixelColor(300, 100), Qt::green));
}

// When another QImage shares the buffer, decodeInto must not write into the shared pixels: the
// copy still shows blue while the buffer shows green.
void tst_EncodedImage::decodeIntoLeavesASharedBufferAlone()
{
    EncodedImage first, second;
    QVERIFY(first.loadBytes(encoded(halves({320, 200}, Qt::blue), "png")));
    QVERIFY(second.loadBytes(encoded(halves({320, 200}, Qt::green), "png")));

    QImage buffer;
    QVERIFY(first.decodeInto(buffer));
    const QImage onScreen = buffer; // the pane still paints it
    QVERIFY(second.decodeInto(buffer));
    QVERIFY(near(onScreen.pixelColor(300, 100), Qt::blue));
    QVERIFY(near(buffer.pixelColor(300, 100), Qt::green));
}

void tst_EncodedImage::scaledDecode_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("scalesWhileDecoding");
    // Only JPEG reports scaling while decoding; the PNG and BMP rows must still come out at the
    // requested size.
    QTest::newRow("JPEG") << "jpeg" << true;
    QTest::newRow("PNG") << "png" << false;
    QTest::newRow("BMP") << "bmp" << false;
}

void tst_EncodedImage::scaledDecode()
{
    QFETCH(QString, format);
    QFETCH(bool, scalesWhileDecoding);
    EncodedImage image;
    QVERIFY(image.loadBytes(encoded(halves({1600, 1200}, Qt::blue), qPrintable(format))));
    QCOMPARE(image.scalesWhileDecoding(), scalesWhileDecoding);

    // 333x250 keeps the 4:3 ratio of 1600x1200 but is not a whole fraction of it; sampling 4
    // pixels in from each edge stays clear of the blended border in the middle.
    for (const QSize target : {QSize(200, 150), QSize(800, 600), QSize(333, 250)}) {
        const QImage decoded = image.decode(target);
        QCOMPARE(decoded.size(), target);
        QVERIFY(near(decoded.pixelColor(4, target.height() / 2), Qt::red));
        QVERIFY(near(decoded.pixelColor(target.width() - 4, target.height() / 2), Qt::blue));
    }
    // decode() with no size gives the full 1600x1200 image.
    QCOMPARE(image.decode().size(), QSize(1600, 1200));
}

void tst_EncodedImage::releasedBytesKeepTheImageKnown()
{
    EncodedImage image;
    QVERIFY(image.loadBytes(encoded(halves({64, 48}, Qt::blue), "png")));
    // After releaseBytes the image keeps its size and stays non-null, but with no bytes left
    // decode returns a null image; only clear makes the whole object null.
    image.releaseBytes();
    QVERIFY(!image.isNull());
    QVERIFY(!image.hasBytes());
    QCOMPARE(image.size(), QSize(64, 48));
    QVERIFY(image.decode().isNull());
    image.clear();
    QVERIFY(image.isNull());
}

QTEST_MAIN(tst_EncodedImage)
#include "tst_encodedimage.moc"
