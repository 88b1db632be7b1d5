// The quick preview of a large JPEG: the reduced picture, or the top left corner,
// handed out top down while it is decoded, the same as libjpeg's own tool makes of
// the file with those settings.

#include "QuickPreview.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QtTest>

namespace {

const QString kImages = QStringLiteral(MURKGLASS_TEST_DATA "/images/");

// Horizontal bands of far apart colours, one per eighth of the height.
const QList<QColor> kBands = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::black, Qt::white};

QImage bands(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < kBands.size(); ++i) {
        const int top = size.height() * i / kBands.size();
        const int bottom = size.height() * (i + 1) / kBands.size();
        painter.fillRect(0, top, size.width(), bottom - top, kBands.at(i));
    }
    painter.end();
    return image.convertToFormat(format);
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// libjpeg's own command line tool at a scale with the same fast settings: the
// reference, from outside this program.
QImage djpeg(const QByteArray &bytes, const char *scale)
{
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), {"-scale", scale, "-dct", "fast", "-nosmooth"});
    if (!djpeg.waitForStarted())
        return {};
    djpeg.write(bytes);
    djpeg.closeWriteChannel();
    if (!djpeg.waitForFinished() || djpeg.exitCode() != 0)
        return {};
    return QImage::fromData(djpeg.readAllStandardOutput()).convertToFormat(QImage::Format_RGB32);
}

QuickPreview::Plan reducedPlan(QSize full)
{
    QuickPreview::Plan plan;
    plan.kind = QuickPreview::Plan::Reduced;
    plan.fullSize = full;
    plan.size = {(full.width() + 7) / 8, (full.height() + 7) / 8};
    return plan;
}

struct Part
{
    QImage image;
    QRect region;
};

} // namespace

class TestQuickPreview : public QObject
{
    Q_OBJECT
private slots:
    void previewComesTopDown_data();
    void previewComesTopDown();
    void unwantedPreviewStops();
    void turnedImageComesWholeAndUpright();
};

void TestQuickPreview::previewComesTopDown_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<bool>("reduced"); // else the top left corner at full size
    const QImage colour = bands({1600, 1203}, QImage::Format_RGB32);
    const QImage grey = bands({1600, 1203}, QImage::Format_Grayscale8);
    QTest::newRow("reduced, colour") << colour << true;
    QTest::newRow("reduced, grey") << grey << true;
    QTest::newRow("top left, colour") << colour << false;
    QTest::newRow("top left, grey") << grey << false;
}

void TestQuickPreview::previewComesTopDown()
{
    QFETCH(QImage, source);
    QFETCH(bool, reduced);
    const QByteArray bytes = jpeg(source);
    const QSize full = source.size();
    QuickPreview::Plan plan = reducedPlan(full);
    QSize expectedSize(200, 151);
    if (!reduced) {
        // Not on a block boundary either way, as a pane's size seldom is.
        plan.kind = QuickPreview::Plan::TopLeft;
        plan.region = QRect(0, 0, 501, 611);
        expectedSize = plan.region.size();
    }
    const QSize covered = reduced ? full : plan.region.size();
    QList<Part> parts;
    const QImage preview = QuickPreview::decode(bytes, plan, [&](const QImage &image, const QRect &region) {
        parts.append({image, region});
        return true;
    });

    QCOMPARE(preview.size(), expectedSize);
    const QImage reference = djpeg(bytes, reduced ? "1/8" : "1/1");
    QVERIFY2(!reference.isNull(), "djpeg (libjpeg-turbo-progs) gave no picture");
    QCOMPARE(preview.convertToFormat(QImage::Format_RGB32), reference.copy(QRect(QPoint(0, 0), expectedSize)));
    const int bandsShown = reduced ? kBands.size() : 4;
    for (int i = 0; i < bandsShown; ++i) {
        const QColor expected = source.pixelColor(0, full.height() * (2 * i + 1) / 16);
        const QColor shown = preview.pixelColor(100, reduced ? preview.height() * (2 * i + 1) / 16
                                                             : full.height() * (2 * i + 1) / 16);
        QVERIFY2(qAbs(shown.red() - expected.red()) < 40 && qAbs(shown.green() - expected.green()) < 40
                     && qAbs(shown.blue() - expected.blue()) < 40,
                 qPrintable(QStringLiteral("band %1: %2").arg(i).arg(shown.name())));
    }

    // Upper parts before the whole, each larger than the one before it, at the
    // place of the full image its rows come from.
    QVERIFY2(parts.size() >= 2, qPrintable(QString::number(parts.size())));
    int rowsBefore = 0;
    for (const Part &part : std::as_const(parts)) {
        QCOMPARE(part.region.topLeft(), QPoint(0, 0));
        QCOMPARE(part.region.width(), covered.width());
        QCOMPARE(part.image.width(), preview.width());
        QVERIFY(part.image.height() > rowsBefore && part.image.height() < preview.height());
        rowsBefore = part.image.height();
        QVERIFY(qAbs(part.region.height() - part.image.height() * covered.height() / preview.height()) <= 1);
        QCOMPARE(part.image, preview.copy(0, 0, preview.width(), part.image.height()));
    }
    // The first comes early: at an eighth of the rows.
    QVERIFY(parts.first().image.height() <= preview.height() / 8 + 1);
}

void TestQuickPreview::unwantedPreviewStops()
{
    const QSize full(1600, 1200);
    int calls = 0;
    const QImage preview = QuickPreview::decode(jpeg(bands(full, QImage::Format_RGB32)), reducedPlan(full),
                                                [&](const QImage &, const QRect &) {
                                                    ++calls;
                                                    return false;
                                                });
    QCOMPARE(calls, 1);
    QVERIFY(preview.isNull());
}

void TestQuickPreview::turnedImageComesWholeAndUpright()
{
    // Stored 32x48 with the orientation "turn clockwise": 48x32 as meant to be seen.
    const QByteArray bytes = fileBytes(kImages + "exif-rotated.jpg");
    QVERIFY(!bytes.isEmpty());
    int parts = 0;
    const QImage preview = QuickPreview::decode(bytes, reducedPlan({48, 32}), [&](const QImage &, const QRect &) {
        ++parts;
        return true;
    });
    QCOMPARE(parts, 0);
    QCOMPARE(preview.size(), QSize(6, 4));
    // The quadrant picture's red corner is at the top left once turned.
    const QColor corner = preview.pixelColor(0, 0);
    QVERIFY2(corner.red() > 150 && corner.green() < 100 && corner.blue() < 100, qPrintable(corner.name()));
}

QTEST_MAIN(TestQuickPreview)
#include "tst_quickpreview.moc"
