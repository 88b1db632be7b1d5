/*
 * Checks the program's table of image formats against the formats QImageReader reports it can
 * read, and against the name matching built from that table. initTestCase calls the PSD, HEIF and
 * JXL ensure functions before any test asks QImageReader for its list. Each table entry must have
 * an extension and a MIME type, and at least one of its extensions must have a reader. Every
 * extension must be lower case and appear in the name patterns, and IsImageFileName is checked
 * against a table of names.
 */
#include "HeifSupport.h"
#include "ImageFormats.h"
#include "JxlSupport.h"
#include "PsdSupport.h"

#include <QImageReader>
#include <QSet>
#include <QTest>

// The table of formats is what the list shows and the folder commands lock: a format
// in it that the program cannot read, or a name it misjudges, would list a file that
// cannot be shown or leave an image out of a folder lock.
class TestImageFormats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ensurePsdFormat();
        ensureHeifFormats();
        ensureJxlFormat();
    }

    void everyFormatIsReadable()
    {
        QSet<QString> readable;
        // Reader names are lowered so they compare directly with the table's lower-case
        // extensions.
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            readable.insert(QString::fromLatin1(format).toLower());
        for (const ImageFormat &format : ImageFormats()) {
            // A format with no extension or no MIME type fails, and the message names it.
            QVERIFY2(!format.extensions.isEmpty() && !format.mimeTypes.isEmpty(), qPrintable(format.name));
            bool any = false;
            // Any one extension with a reader is enough; the format's other extensions need not
            // appear in Qt's list.
            for (const QString &extension : format.extensions)
                any = any || readable.contains(extension);
            QVERIFY2(any, qPrintable(format.name + QStringLiteral(" has no reader")));
        }
    }

    void patternsCoverEveryExtension()
    {
        for (const ImageFormat &format : ImageFormats())
            for (const QString &extension : format.extensions) {
                // Extensions must be stored in lower case, because the set and the patterns are
                // compared here case by case.
                QCOMPARE(extension, extension.toLower());
                QVERIFY(ImageNamePatterns().contains(QStringLiteral("*.") + extension));
            }
    }

    void imageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("jpg") << "a.jpg" << true;
        QTest::newRow("JPEG upper") << "Beach.JPEG" << true;
        QTest::newRow("jpe") << "x.jpe" << true;
        QTest::newRow("jfif") << "x.jfif" << true;
        QTest::newRow("webp") << "x.WebP" << true;
        QTest::newRow("tiff") << "scan.tiff" << true;
        QTest::newRow("HEIC upper") << "IMG_0001.HEIC" << true;
        QTest::newRow("heic") << "IMG_0002.heic" << true;
        QTest::newRow("Heif mixed") << "photo.Heif" << true;
        QTest::newRow("avif") << "web.avif" << true;
        QTest::newRow("JXL upper") << "scan.JXL" << true;
        // heics is refused although heic is taken: the match is on the whole extension, not on its
        // start.
        QTest::newRow("heics (sequence)") << "burst.heics" << false;
        // Only the last dot counts, so a.b.png is a PNG.
        QTest::newRow("two dots") << "a.b.png" << true;
        QTest::newRow("text") << "notes.txt" << false;
        // A bare extension word, a name that is only a dot and an extension, letters at the end
        // with no dot, and a trailing dot must all be refused.
        QTest::newRow("no extension") << "jpg" << false;
        QTest::newRow("extension only") << ".jpg" << false;
        QTest::newRow("ending without dot") << "xjpg" << false;
        QTest::newRow("trailing dot") << "a.jpg." << false;
    }
    void imageNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        // Only the name is judged: none of these files exists.
        QCOMPARE(IsImageFileName(name), image);
    }
};

// The table tests need no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestImageFormats)
#include "tst_imageformats.moc"
