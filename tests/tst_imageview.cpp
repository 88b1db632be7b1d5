/*
 * Drives an ImageView widget with real files, bytes held in memory and partly decoded images, and
 * checks what it draws by grabbing the widget and sampling pixel colours. Most fixtures show one
 * picture of four coloured quadrants, so a wrong turn, flip, crop or scale shows up as a wrong
 * colour at a quarter point. quadrants() redraws that picture at any size, and savedQuadrants()
 * writes it once per size and format into the temporary folder. init() gives each test a fresh
 * 120x80 view that is shown and exposed, and cleanup() destroys it, so no zoom, turn or notice
 * carries over between tests. Expected rectangles and sizes are worked out from that pane size
 * unless a test resizes the view.
 */
#include "FifoUnblocker.h"
#include "ImageCompleteness.h"
#include "ImageView.h"
#include "ImageZoom.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// MURKGLASS_TEST_DATA must be a string literal, because it is joined to the path at compile time;
// the trailing slash lets file names be appended directly.
const QString kImages = QStringLiteral(MURKGLASS_TEST_DATA "/images/");

// Pure colours that are far apart, so near() can still tell any two of them apart after lossy
// encoding.
const QColor kRed(255, 0, 0), kLime(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

// Lossy formats (JPEG, scaling) shift colours a little; far apart colours still differ.
bool near(QColor a, QColor b)
{
    // Each channel may differ by up to 60: (230, 20, 10) counts as red, while red and lime differ
    // by 255 in two channels.
    constexpr int tolerance = 60;
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The picture of the quadrant fixtures, at any size: red | lime over blue | white.
QImage quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // Halves round down, so with an odd size the right and bottom quadrants take the extra pixel:
    // at 50x38 the red quadrant is 25x19.
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, kRed);
    painter.fillRect(w, 0, size.width() - w, h, kLime);
    painter.fillRect(0, h, w, size.height() - h, kBlue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, kWhite);
    return image;
}

// The colour the pane shows at a point given as fractions of the image on show.
QColor shownColour(ImageView &view, QPointF fraction)
{
    // imageGeometry is the image's rectangle in the pane, with a negative origin once scrolled.
    // For example, the centre (0.5, 0.5) of a 48x32 image at (36, 24) is pane point (60, 40).
    const QRect image = view.imageGeometry();
    const QPoint at = image.topLeft()
                      + QPoint(int(fraction.x() * image.width()), int(fraction.y() * image.height()));
    // Each call grabs a fresh rendering, so it reflects the state after the latest change.
    return view.grab().toImage().pixelColor(at);
}

// The colour the pane shows a few pixels into the image's top left corner.
QColor shownTopLeftColour(ImageView &view)
{
    // Four pixels in keeps the sample away from an edge, where scaling may blend the image with
    // the backdrop.
    return view.grab().toImage().pixelColor(view.imageGeometry().topLeft() + QPoint(4, 4));
}

struct Quadrants
{
    QColor topLeft, topRight, bottomLeft, bottomRight;
};

// Samples are taken at 1/8 and 7/8 of each side, the middles of the quadrants, so a shift of a few
// pixels or a blurred border does not change the result.
Quadrants shownQuadrants(ImageView &view)
{
    return {shownColour(view, {0.125, 0.125}), shownColour(view, {0.875, 0.125}),
            shownColour(view, {0.125, 0.875}), shownColour(view, {0.875, 0.875})};
}

} // namespace

// Each _data slot fills a table, and its paired slot runs once for every row.
class TestImageView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsEachFormat_data();
    void showsEachFormat();
    void appliesExifOrientationOnce();

    void zoomCodes_data();
    void zoomCodes();
    void zoomStaysForLaterImages();
    void fitFollowsPaneSize();
    void scrollPositionAndDragToPan();
    void zoomLadder_data();
    void zoomLadder();
    void freeScaleKeepsThePointUnderTheAnchor();
    void wheel_data();
    void wheel();
    void doubleClickAndDarkBackdrop();

    void rotation_data();
    void rotation();
    void nextImageStartsUpright();

    void emptyPathClears();
    void unreadableFileLeavesPaneEmpty_data();
    void unreadableFileLeavesPaneEmpty();
    void completenessOfHostileHeaders_data();
    void completenessOfHostileHeaders();

    void decodedResolution_data();
    void decodedResolution();
    void zoomingInAfterFileIsDeletedDecodesInFull();
    void fullDecodeServesEveryZoomAfterFileIsDeleted();
    void animatedGifPlaysAfterFileIsDeleted_data();
    void animatedGifPlaysAfterFileIsDeleted();

    void visiblePartStandsInAtActualSize();
    void reducedPartIsShownInItsPlace_data();
    void reducedPartIsShownInItsPlace();

    void printsToPdf_data();
    void printsToPdf();
    void printFails();

private:
    // A copy of a file in the temporary folder, for tests that delete it.
    QString copyOf(const QString &fixture);
    QString savedQuadrants(QSize size, const char *format);
    void showView(QSize size);

    // Lives for the whole run, so the FIFO and the files saved by savedQuadrants are shared by all
    // tests.
    QTemporaryDir m_tmp;
    // Owned here so that cleanup can destroy each test's view before init makes the next one.
    std::unique_ptr<ImageView> m_view;
};

void TestImageView::initTestCase()
{
    // If initTestCase fails, Qt Test runs no tests at all, so the run stops here when there is no
    // temporary folder.
    QVERIFY(m_tmp.isValid());
    // The fixture folder must exist; on failure its path is printed.
    QVERIFY2(QFile::exists(kImages + "quad.png"), qPrintable(kImages));
    // A FIFO where an image was when the list was read: opened for reading it would
    // wait for a writer forever.
    QVERIFY(::mkfifo(QFile::encodeName(m_tmp.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600) == 0);
}

void TestImageView::init()
{
    m_view = std::make_unique<ImageView>();
    // The rectangles in zoomCodes_data and others are worked out for this 120x80 pane.
    showView({120, 80});
}

void TestImageView::cleanup()
{
    m_view.reset();
}

void TestImageView::showView(QSize size)
{
    m_view->resize(size);
    m_view->show();
    // Geometry and grab() need an exposed window, so the test fails here if the window never
    // appears.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

QString TestImageView::copyOf(const QString &fixture)
{
    // A random prefix keeps copies made by different tests or rows apart in the shared folder; a
    // failed copy returns an empty path.
    const QString copy = m_tmp.filePath(QString::number(QRandomGenerator::global()->generate()) + "-" + fixture);
    if (!QFile::copy(kImages + fixture, copy))
        return {};
    return copy;
}

QString TestImageView::savedQuadrants(QSize size, const char *format)
{
    const QString path = m_tmp.filePath(QStringLiteral("quadrants-%1x%2.%3")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(QLatin1String(format)));
    // Saves only when no file of that name exists yet, so rows of the same size and format share
    // one file. Quality 95 matters only for lossy formats, and a failed save gives an empty path.
    if (!QFile::exists(path) && !quadrants(size).save(path, format, 95))
        return {};
    return path;
}

void TestImageView::showsEachFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("JPEG") << "quad.jpg";
    QTest::newRow("GIF") << "quad.gif";
    QTest::newRow("BMP") << "quad.bmp";
    QTest::newRow("TIFF") << "quad.tif";
    QTest::newRow("PNG") << "quad.png";
    QTest::newRow("ICO") << "quad.ico";
    QTest::newRow("WebP") << "quad.webp";
    QTest::newRow("PSD") << "quad.psd";
}

// At 100% the 48x32 fixture is shown pixel for pixel, so the size check tests the decode and the
// four samples test orientation and colour.
void TestImageView::showsEachFormat()
{
    QFETCH(QString, file);
#ifndef MURKGLASS_HAVE_PSD
    // Without MURKGLASS_HAVE_PSD the PSD row is skipped rather than failed.
    if (file.endsWith(".psd"))
        QSKIP("built without the PSD reader");
#endif
    // The zoom is set before showFile, so the first display is already at 100%.
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(kImages + file);

    QVERIFY(m_view->hasImage());
    QCOMPARE(m_view->shownFile(), kImages + file);
    QCOMPARE(m_view->imageGeometry().size(), QSize(48, 32));
    const Quadrants shown = shownQuadrants(*m_view);
    QVERIFY2(near(shown.topLeft, kRed), qPrintable(shown.topLeft.name()));
    QVERIFY2(near(shown.topRight, kLime), qPrintable(shown.topRight.name()));
    QVERIFY2(near(shown.bottomLeft, kBlue), qPrintable(shown.bottomLeft.name()));
    QVERIFY2(near(shown.bottomRight, kWhite), qPrintable(shown.bottomRight.name()));
}

void TestImageView::appliesExifOrientationOnce()
{
    // Stored 32x48 turned left, tagged "turn right to view": upright it is the
    // 48x32 quadrant picture. Applied twice it would be upside down.
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(kImages + "exif-rotated.jpg");

    // A size of 48x32 means the tag was applied; 32x48 would mean it was ignored.
    QCOMPARE(m_view->imageGeometry().size(), QSize(48, 32));
    const Quadrants shown = shownQuadrants(*m_view);
    // Red at the top left, lime to its right and white at the bottom right together rule out every
    // other turn and flip.
    QVERIFY2(near(shown.topLeft, kRed), qPrintable(shown.topLeft.name()));
    QVERIFY2(near(shown.topRight, kLime), qPrintable(shown.topRight.name()));
    QVERIFY2(near(shown.bottomRight, kWhite), qPrintable(shown.bottomRight.name()));
}

void TestImageView::zoomCodes_data()
{
    // Expected rectangles are centred when the image is smaller than the pane. For example, 50% of
    // 48x32 is 24x16 at ((120-24)/2, (80-16)/2) = (48, 32).
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<int>("code");
    QTest::addColumn<QRect>("shown"); // in a 120x80 pane

    // Smaller than the pane: centred (an odd pixel to spare goes to the left).
    QTest::newRow("50%") << QSize(48, 32) << 3 << QRect(48, 32, 24, 16);
    // At 100%: (120-48)/2 = 36 and (80-32)/2 = 24.
    QTest::newRow("100%") << QSize(48, 32) << 5 << QRect(36, 24, 48, 32);
    // At 200%: 96x64 at ((120-96)/2, (80-64)/2) = (12, 8).
    QTest::newRow("200%") << QSize(48, 32) << 7 << QRect(12, 8, 96, 64);
    // Fit never enlarges: a smaller image is shown at 100%, unblurred.
    QTest::newRow("fit, smaller image at 100%") << QSize(48, 32) << 10 << QRect(36, 24, 48, 32);
    // An image exactly the size of the pane fits at scale 1 and fills it from (0, 0).
    QTest::newRow("fit, exactly the pane") << QSize(120, 80) << 10 << QRect(0, 0, 120, 80);
    // Larger than the pane: scrolled to the top left corner.
    QTest::newRow("fit shrinks, aspect kept") << QSize(400, 300) << 10 << QRect(7, 0, 107, 80);
    // 360x40 is limited by its width: scale 1/3 gives 120x13, and the 67 spare rows split as 34
    // above and 33 below.
    QTest::newRow("fit shrinks, too wide only") << QSize(360, 40) << 10 << QRect(0, 34, 120, 13);
    // A larger image at 100% or 200% starts scrolled to (0, 0), so its rectangle starts at the
    // pane's corner and runs past it.
    QTest::newRow("100% larger") << QSize(400, 300) << 5 << QRect(0, 0, 400, 300);
    QTest::newRow("200% larger") << QSize(400, 300) << 7 << QRect(0, 0, 800, 600);
}

void TestImageView::zoomCodes()
{
    QFETCH(QSize, imageSize);
    QFETCH(int, code);
    QFETCH(QRect, shown);
    const QString file = savedQuadrants(imageSize, "png");

    // Set before the image: it applies on show.
    m_view->setZoomCode(code);
    m_view->showFile(file);
    QCOMPARE(m_view->zoomCode(), code);
    QCOMPARE(m_view->imageGeometry(), shown);

    // Set while another zoom is on show: it applies at once.
    m_view->setZoomCode(code == ImageDisplay::Zoom50 ? ImageDisplay::Zoom200 : ImageDisplay::Zoom50);
    // Switching to a different code first proves that the next setZoomCode really changes the
    // size. Code 3 switches to Zoom200 and the other codes to Zoom50, whose sizes all differ from
    // the expected ones.
    QVERIFY(m_view->imageGeometry().size() != shown.size());
    m_view->setZoomCode(code);
    // The scroll is reset to 0 after the zoom change so that the rectangle matches the top-left
    // placement the table expects.
    m_view->setScrollX(0);
    m_view->setScrollY(0);
    QCOMPARE(m_view->imageGeometry(), shown);
    // The drawn pixels are checked as well as the geometry: the image's top-left corner must show
    // red.
    QVERIFY(near(shownTopLeftColour(*m_view), kRed));
}

void TestImageView::zoomStaysForLaterImages()
{
    m_view->setZoomCode(ImageDisplay::Zoom200);
    m_view->showFile(kImages + "quad.png");
    m_view->showFile(kImages + "quad.gif");
    // quad.gif follows quad.png at the same 200%: the zoom belongs to the view, not to each image.
    QCOMPARE(m_view->imageGeometry().size(), QSize(96, 64));

    m_view->setZoomCode(42); // not a zoom code: nothing changes
    QCOMPARE(m_view->zoomCode(), int(ImageDisplay::Zoom200));
    QCOMPARE(m_view->imageGeometry().size(), QSize(96, 64));
}

void TestImageView::fitFollowsPaneSize()
{
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    m_view->showFile(savedQuadrants({400, 300}, "png"));
    QCOMPARE(m_view->imageGeometry(), QRect(7, 0, 107, 80));

    // Resizing goes through events, so QTRY_COMPARE waits for it. In 300x100 the scale is 1/3,
    // giving 133x100, and the 167 spare columns split as 84 on the left and 83 on the right.
    m_view->resize(300, 100);
    QTRY_COMPARE(m_view->imageGeometry(), QRect(84, 0, 133, 100));
    // In 200x300 the width limits the scale: 0.5 gives 200x150 at (300-150)/2 = 75.
    m_view->resize(200, 300);
    QTRY_COMPARE(m_view->imageGeometry(), QRect(0, 75, 200, 150));
    // Fit uses the turned shape.
    m_view->rotateClockwise();
    // Turned, the image is 300x400. The scale min(200/300, 300/400) = 2/3 gives 200x267 (266.7
    // rounded), and the 33 spare rows put it at y 17.
    QCOMPARE(m_view->imageGeometry(), QRect(0, 17, 200, 267));
    // A pane larger than the image shows it at 100%, never more.
    m_view->resize(500, 450);
    // A 500x450 pane holds 300x400 whole, so the scale stays 1 and the image is centred at
    // ((500-300)/2, (450-400)/2) = (100, 25).
    QTRY_COMPARE(m_view->imageGeometry(), QRect(100, 25, 300, 400));
}

void TestImageView::scrollPositionAndDragToPan()
{
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(savedQuadrants({400, 300}, "png"));
    m_view->setScrollX(100);
    m_view->setScrollY(90);
    QCOMPARE(m_view->scrollX(), 100);
    QCOMPARE(m_view->scrollY(), 90);
    // A scroll offset moves the image rectangle by its negative.
    QCOMPARE(m_view->imageGeometry().topLeft(), QPoint(-100, -90));

    // Dragging up and to the left moves the image with the mouse: the view scrolls on.
    QWindow *window = m_view->windowHandle();
    // Events go to the window handle in window coordinates. Dragging from (60, 40) to (30, 20)
    // moves by (-30, -20), so the scroll grows from (100, 90) to (130, 110).
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseMove(window, QPoint(45, 30));
    QTest::mouseMove(window, QPoint(30, 20));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(30, 20));
    QCOMPARE(m_view->scrollX(), 130);
    QCOMPARE(m_view->scrollY(), 110);

    // What the 100% command sends: back to the top left corner.
    m_view->setScrollX(0);
    m_view->setScrollY(0);
    QCOMPARE(m_view->imageGeometry().topLeft(), QPoint(0, 0));
}

void TestImageView::zoomLadder_data()
{
    // steppedScale moves a scale along a ladder of rungs. These rows fix part of that ladder: from
    // 1, one step down is 2/3, one step up is 1.5, three steps up reach 3, and the ends are 1/8
    // and 8.
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("to");

    QTest::newRow("100% up") << 1.0 << 1 << 1.5;
    QTest::newRow("100% down") << 1.0 << -1 << 2.0 / 3;
    QTest::newRow("three up") << 1.0 << 3 << 3.0;
    // From a scale between two rungs, one step up goes to the next rung above (0.4 to 0.5), and
    // one step down goes to the next rung below (0.4 to 1/3).
    QTest::newRow("off the ladder, up") << 0.4 << 1 << 0.5;
    QTest::newRow("off the ladder, down") << 0.4 << -1 << 1.0 / 3;
    // A value a hair below 0.5 is taken as being on that rung, so one step up goes on to 2/3
    // rather than to 0.5.
    QTest::newRow("a hair below a rung, up") << 0.4999999999 << 1 << 2.0 / 3;
    // At 8 and at 1/8, further steps past the end leave the scale unchanged.
    QTest::newRow("top stays") << 8.0 << 1 << 8.0;
    QTest::newRow("bottom stays") << 0.125 << -2 << 0.125;
    // Below the bottom rung, a step up jumps to 1/8, while a step down leaves 0.05 as it is.
    QTest::newRow("below the bottom, up") << 0.05 << 1 << 0.125;
    QTest::newRow("below the bottom, down") << 0.05 << -1 << 0.05;
}

void TestImageView::zoomLadder()
{
    QFETCH(double, from);
    QFETCH(int, steps);
    QFETCH(double, to);
    // QCOMPARE compares doubles fuzzily, so values such as 2.0 / 3 need not match bit for bit.
    QCOMPARE(ImageZoom::steppedScale(from, steps), to);
}

void TestImageView::freeScaleKeepsThePointUnderTheAnchor()
{
    // The spy exists before showFile but is cleared after it, so it counts only what setZoomScale
    // emits.
    QSignalSpy changes(m_view.get(), &ImageDisplay::viewChanged);
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(savedQuadrants({400, 300}, "png"));
    QCOMPARE(m_view->shownScale(), 1.0);
    QCOMPARE(m_view->imageSize(), QSize(400, 300));
    changes.clear();

    // The image point under (30, 20), (30, 20) itself at the top left, goes to
    // (45, 30) at 150%: scrolled by (15, 10) it stays under the pointer.
    m_view->setZoomScale(1.5, QPoint(30, 20));
    // 1.5 matches no zoom code, so the view reports ZoomFree.
    QCOMPARE(m_view->zoomCode(), int(ImageDisplay::ZoomFree));
    QCOMPARE(m_view->shownScale(), 1.5);
    // 600x450 is 400x300 times 1.5, and the origin moves by the anchor's shift, (45-30, 30-20).
    QCOMPARE(m_view->imageGeometry(), QRect(-15, -10, 600, 450));
    // One scale change gives exactly one viewChanged.
    QCOMPARE(changes.size(), 1);

    // A free scale stays for the next image; a zoom code's scale becomes the code.
    m_view->showFile(savedQuadrants({48, 32}, "png"));
    // The 48x32 image comes up at 72x48, with the free 1.5 scale still in force.
    QCOMPARE(m_view->imageGeometry().size(), QSize(72, 48));
    m_view->setZoomScale(0.5);
    // 0.5 matches the 50% rung, so setZoomScale reports Zoom50 rather than ZoomFree.
    QCOMPARE(m_view->zoomCode(), int(ImageDisplay::Zoom50));
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    // Fit does not enlarge a 48x32 image in the 120x80 pane, so the shown scale is 1.
    QCOMPARE(m_view->shownScale(), 1.0);
}

void TestImageView::wheel_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QList<int>>("deltas"); // one wheel event each
    QTest::addColumn<QList<int>>("zoomSteps");
    QTest::addColumn<QList<int>>("pageSteps");
    QTest::addColumn<bool>("scrolled");

    // Angle deltas are in eighths of a degree, and 120 is one notch. When the whole image fits, a
    // notch down emits pageWheel(1) for the next image and a notch up emits pageWheel(-1).
    QTest::newRow("fits: down is the next image")
        << QSize(48, 32) << false << QList<int>{-120} << QList<int>{} << QList<int>{1} << false;
    QTest::newRow("fits: up is the previous image")
        << QSize(48, 32) << false << QList<int>{120} << QList<int>{} << QList<int>{-1} << false;
    // Three touchpad deltas of -60 add up to -180: one full notch gives one page step, and the
    // remaining -60 gives nothing.
    QTest::newRow("fits: touchpad halves add up")
        << QSize(48, 32) << false << QList<int>{-60, -60, -60} << QList<int>{} << QList<int>{1} << false;
    // When the image is larger than the pane, the wheel scrolls it and neither signal fires.
    QTest::newRow("larger: scrolls") << QSize(400, 300) << false << QList<int>{-120} << QList<int>{}
                                     << QList<int>{} << true;
    // With Ctrl held, the wheel emits zoomWheel with a count of notches instead, even for an image
    // that fits: 120 is one step in and -240 is two steps out.
    QTest::newRow("ctrl, up zooms in") << QSize(400, 300) << true << QList<int>{120} << QList<int>{1}
                                       << QList<int>{} << false;
    QTest::newRow("ctrl, down zooms out") << QSize(48, 32) << true << QList<int>{-240} << QList<int>{-2}
                                          << QList<int>{} << false;
}

void TestImageView::wheel()
{
    QFETCH(QSize, imageSize);
    QFETCH(bool, ctrl);
    QFETCH(QList<int>, deltas);
    QFETCH(QList<int>, zoomSteps);
    QFETCH(QList<int>, pageSteps);
    QFETCH(bool, scrolled);

    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(savedQuadrants(imageSize, "png"));
    // The spies start after showFile, so only signals caused by the wheel events are counted.
    QSignalSpy zooms(m_view.get(), &ImageDisplay::zoomWheel);
    QSignalSpy pages(m_view.get(), &ImageDisplay::pageWheel);
    // The events go straight to the viewport of the first QScrollArea found under the view.
    QWidget *viewport = m_view->findChild<QScrollArea *>()->viewport();
    const QPoint at(50, 30);
    for (int delta : deltas) {
        // The event is built by hand with no pixel delta, a vertical angle delta, no scroll phase
        // and no inversion, at viewport point (50, 30).
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          ctrl ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }
    QList<int> zoomed, paged;
    for (const QList<QVariant> &signal : zooms) {
        zoomed << signal.at(0).toInt();
        // Each zoom signal carries the pointer position in the view's own coordinates, mapped from
        // the viewport point.
        QCOMPARE(signal.at(1).toPoint(), viewport->mapTo(m_view.get(), at));
    }
    for (const QList<QVariant> &signal : pages)
        paged << signal.at(0).toInt();
    QCOMPARE(zoomed, zoomSteps);
    QCOMPARE(paged, pageSteps);
    // scrollY rising above 0 is the sign of scrolling: a notch down on a 400x300 image at 100%
    // must move it.
    QCOMPARE(m_view->scrollY() > 0, scrolled);
}

void TestImageView::doubleClickAndDarkBackdrop()
{
    m_view->showFile(kImages + "quad.png");
    QSignalSpy doubleClicks(m_view.get(), &ImageDisplay::doubleClicked);
    // A double-click on the viewport emits doubleClicked once.
    QTest::mouseDClick(m_view->findChild<QScrollArea *>()->viewport(), Qt::LeftButton, {}, QPoint(60, 40));
    QCOMPARE(doubleClicks.size(), 1);

    // Pane point (2, 2) is read as the backdrop colour, away from the centred image.
    const auto corner = [&] { return m_view->grab().toImage().pixelColor(2, 2); };
    const QColor usual = corner();
    m_view->setDarkBackground(true);
    // A lightness below 40 out of 255 counts as dark.
    QVERIFY2(corner().lightness() < 40, qPrintable(corner().name()));
    // The picture itself is untouched.
    QVERIFY(near(shownQuadrants(*m_view).topLeft, kRed));
    m_view->setDarkBackground(false);
    // Turning the dark backdrop off restores exactly the earlier colour.
    QCOMPARE(corner(), usual);
}

void TestImageView::rotation_data()
{
    QTest::addColumn<QString>("turns"); // r = clockwise, l = counter-clockwise
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("topRight");

    QTest::newRow("none") << "" << QSize(48, 32) << kRed << kLime;
    // A clockwise turn brings the bottom-left blue to the top left and red to the top right; a
    // counter-clockwise turn brings lime and white there.
    QTest::newRow("clockwise") << "r" << QSize(32, 48) << kBlue << kRed;
    QTest::newRow("counter-clockwise") << "l" << QSize(32, 48) << kLime << kWhite;
    QTest::newRow("half turn") << "rr" << QSize(48, 32) << kWhite << kBlue;
    // Opposite turns cancel, and so do four turns the same way, giving back the upright colours.
    QTest::newRow("there and back") << "rl" << QSize(48, 32) << kRed << kLime;
    QTest::newRow("full turn") << "llll" << QSize(48, 32) << kRed << kLime;
}

void TestImageView::rotation()
{
    QFETCH(QString, turns);
    QFETCH(QSize, size);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, topRight);

    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(kImages + "quad.png");
    // Any character other than 'r' turns counter-clockwise.
    for (QChar turn : turns) {
        if (turn == 'r')
            m_view->rotateClockwise();
        else
            m_view->rotateCounterClockwise();
    }
    QCOMPARE(m_view->imageGeometry().size(), size);
    const Quadrants shown = shownQuadrants(*m_view);
    QVERIFY2(near(shown.topLeft, topLeft), qPrintable(shown.topLeft.name()));
    QVERIFY2(near(shown.topRight, topRight), qPrintable(shown.topRight.name()));

    // The picture fits the pane either way round: fit keeps it at 100%.
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    // Turned, 32x48 still fits in 120x80, so fit leaves it at 100%, and imageSize reports the
    // turned size.
    QCOMPARE(m_view->imageGeometry().size(), size);
    QCOMPARE(m_view->imageSize(), size);
}

void TestImageView::nextImageStartsUpright()
{
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(kImages + "quad.png");
    m_view->rotateClockwise();
    // The turn applied to quad.png only, so the next file comes up upright, 48x32 with red at the
    // top left.
    m_view->showFile(kImages + "quad.bmp");
    QCOMPARE(m_view->imageGeometry().size(), QSize(48, 32));
    QVERIFY(near(shownQuadrants(*m_view).topLeft, kRed));
}

void TestImageView::emptyPathClears()
{
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    m_view->showFile(kImages + "quad.png");
    QVERIFY(m_view->hasImage());

    QSignalSpy cleared(m_view.get(), &ImageDisplay::cleared);
    // An empty path clears the view and emits cleared exactly once.
    m_view->showFile(QString());
    QCOMPARE(cleared.size(), 1);
    QVERIFY(!m_view->hasImage());
    QVERIFY(m_view->shownFile().isEmpty());
    QVERIFY(m_view->imageGeometry().isEmpty());
    QVERIFY(!near(m_view->grab().toImage().pixelColor(20, 20), kRed));
    // Zoom and rotation with nothing on show do nothing harmful.
    m_view->setZoomCode(ImageDisplay::Zoom200);
    m_view->rotateClockwise();
    QVERIFY(!m_view->hasImage());
}

void TestImageView::unreadableFileLeavesPaneEmpty_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("notice");
    // Only two notices are told apart: one for input that cannot be read, which here includes
    // missing files, folders and FIFOs, and one for headers that ask for too many pixels.
    const QString damaged = QStringLiteral("This file cannot be shown: it is damaged or not an image.");
    const QString tooLarge = QStringLiteral("This file cannot be shown: it is too large.");
    QTest::newRow("corrupt JPEG") << kImages + "corrupt.jpg" << damaged;
    QTest::newRow("text") << kImages + "not-an-image.png" << damaged;
    QTest::newRow("truncated JPEG") << kImages + "truncated.jpg" << damaged;
    QTest::newRow("truncated GIF") << kImages + "truncated.gif" << damaged;
    QTest::newRow("truncated BMP") << kImages + "truncated.bmp" << damaged;
    QTest::newRow("truncated PNG") << kImages + "truncated.png" << damaged;
    // Whole headers declaring more pixels than the decoders take.
    QTest::newRow("PNG claiming 100000x100000") << kImages + "huge.png" << tooLarge;
    QTest::newRow("JPEG claiming 65000x65000") << kImages + "huge.jpg" << tooLarge;
    // Its pixel data is missing, which is found first.
    QTest::newRow("BMP claiming 100000x100000") << kImages + "huge.bmp" << damaged;
    // A pixel data size that overflows is reported as damaged, the same as missing pixel data.
    QTest::newRow("BMP whose pixel data size overflows") << kImages + "overflow.bmp" << damaged;
    QTest::newRow("missing file") << kImages + "no-such-file.png" << damaged;
    // The images folder itself, given with its trailing slash.
    QTest::newRow("folder") << kImages << damaged;
    // The FIFO made in initTestCase: opening it for reading with no writer would block.
    QTest::newRow("FIFO") << m_tmp.filePath(QStringLiteral("fifo.jpg")) << damaged;
}

void TestImageView::unreadableFileLeavesPaneEmpty()
{
    QFETCH(QString, path);
    QFETCH(QString, notice);
    // Fit takes the reduced-size decode, 100% the full one.
    for (int code : {int(ImageDisplay::ZoomFit), int(ImageDisplay::Zoom100)}) {
        m_view->setZoomCode(code);
        // Each round first shows a good image, so the checks also prove that the failed file
        // clears what was shown before it.
        m_view->showFile(kImages + "quad.png");
        QVERIFY(m_view->hasImage());

        {
            // For the FIFO, a FifoUnblocker exists for as long as showFile runs; if it has fired
            // afterwards, the pane is taken to have waited on the FIFO. The inner block destroys
            // it before the checks that follow.
            std::unique_ptr<testutil::FifoUnblocker> unblocker;
            if (path.endsWith(u"fifo.jpg"))
                unblocker = std::make_unique<testutil::FifoUnblocker>(path);
            m_view->showFile(path);
            QVERIFY2(!unblocker || !unblocker->fired(), "the pane waited on the FIFO");
        }
        QVERIFY(!m_view->hasImage());
        QVERIFY(m_view->shownFile().isEmpty());
        QVERIFY(m_view->imageGeometry().isEmpty());
        // In both zooms, pane point (40, 30) lies in the red quadrant of quad.png as it was shown,
        // and it must no longer be red.
        QVERIFY(!near(m_view->grab().toImage().pixelColor(40, 30), kRed));
        // The user is told, in the pane, why nothing is shown.
        QCOMPARE(m_view->notice(), notice);
    }
    // The notice goes with the next image, and with clearing the pane.
    m_view->showFile(kImages + "quad.png");
    QVERIFY(m_view->hasImage());
    QVERIFY(m_view->notice().isEmpty());
    // Showing the bad file again sets the notice, and the empty path then clears it.
    m_view->showFile(path);
    m_view->showFile(QString());
    QVERIFY(m_view->notice().isEmpty());
}

void TestImageView::completenessOfHostileHeaders_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("truncated");
    // isTruncatedImage judges raw bytes, so a header that promises more data than the file holds
    // counts as truncated.
    QTest::newRow("whole BMP") << "quad.bmp" << false;
    QTest::newRow("BMP cut in half") << "truncated.bmp" << true;
    QTest::newRow("BMP claiming 100000x100000") << "huge.bmp" << true;
    // Found by fuzzing: 2147483647 x 2147483647 at 65535 bits per pixel, whose pixel
    // data size overflowed 64 bits and came out negative, so the file passed as whole.
    QTest::newRow("BMP whose pixel data size overflows") << "overflow.bmp" << true;
}

void TestImageView::completenessOfHostileHeaders()
{
    QFETCH(QString, file);
    QFETCH(bool, truncated);
    QFile image(kImages + file);
    QVERIFY(image.open(QIODevice::ReadOnly));
    // The whole file is passed as bytes, with no decoding.
    QCOMPARE(isTruncatedImage(image.readAll()), truncated);
}

void TestImageView::decodedResolution_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("freeScale"); // for the code Free
    QTest::addColumn<QSize>("decoded"); // in a 200x150 pane

    // Fit of 1600x1200 in a 200x150 pane decodes at exactly the pane size, an eighth of the image
    // each way.
    QTest::newRow("fit, 8 times the pane") << QSize(1600, 1200) << 10 << 0.0 << QSize(200, 150);
    // 50% decodes at half size, 800x600, while 100% and above decode at full size and never
    // enlarge.
    QTest::newRow("50%, 8 times the pane") << QSize(1600, 1200) << 3 << 0.0 << QSize(800, 600);
    QTest::newRow("100%") << QSize(1600, 1200) << 5 << 0.0 << QSize(1600, 1200);
    QTest::newRow("200%") << QSize(1600, 1200) << 7 << 0.0 << QSize(1600, 1200);
    // 380x280 is less than twice the 200x150 pane, so it is decoded in full rather than reduced.
    QTest::newRow("fit, under twice the pane") << QSize(380, 280) << 10 << 0.0 << QSize(380, 280);
    // A free scale of 0.25 decodes at a quarter, 400x300; a free scale of 3 decodes at full size
    // and no larger.
    QTest::newRow("a quarter, free") << QSize(1600, 1200) << 0 << 0.25 << QSize(400, 300);
    QTest::newRow("three times, free") << QSize(1600, 1200) << 0 << 3.0 << QSize(1600, 1200);
}

void TestImageView::decodedResolution()
{
    QFETCH(QSize, imageSize);
    QFETCH(int, code);
    QFETCH(double, freeScale);
    QFETCH(QSize, decoded);
    m_view->resize(200, 150);
    // QTRY_COMPARE waits until the new size has taken effect, before anything is shown.
    QTRY_COMPARE(m_view->size(), QSize(200, 150));

    // Rows with code 0 set a free scale through setZoomScale; the check that follows requires the
    // view to report that same code.
    if (code == ImageDisplay::ZoomFree)
        m_view->setZoomScale(freeScale);
    else
        m_view->setZoomCode(code);
    QCOMPARE(m_view->zoomCode(), code);
    // The zoom is in place before showFile, so the first decode is already made at the size for
    // it.
    m_view->showFile(savedQuadrants(imageSize, "jpg"));
    QCOMPARE(m_view->decodedSize(), decoded);
    QVERIFY(near(shownTopLeftColour(*m_view), kRed));
    // What the pane decodes is what the window and its workers decode for the pane.
    QCOMPARE(decodeSizeFor(imageSize, m_view->nextImageTarget()), decoded);
}

void TestImageView::zoomingInAfterFileIsDeletedDecodesInFull()
{
    m_view->resize(200, 150);
    QTRY_COMPARE(m_view->size(), QSize(200, 150));
    const QString file = m_tmp.filePath("photo.jpg");
    // A 1600x1200 JPEG, eight times the 200x150 pane each way.
    QVERIFY(quadrants({1600, 1200}).save(file, "jpg", 90));

    m_view->setZoomCode(ImageDisplay::ZoomFit);
    m_view->showFile(file);
    QVERIFY(QFile::remove(file)); // what the main window does with a decrypted copy
    // Fit decodes at the pane size, 200x150.
    QCOMPARE(m_view->decodedSize(), QSize(200, 150));

    // A larger pane needs more detail: decoded again from the bytes in memory.
    m_view->resize(400, 300);
    QTRY_COMPARE(m_view->decodedSize(), QSize(400, 300));

    // At 100% the full 1600x1200 is decoded from memory, with no file, and shown scrolled to (0,
    // 0).
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->setScrollX(0);
    m_view->setScrollY(0);
    QCOMPARE(m_view->decodedSize(), QSize(1600, 1200));
    QCOMPARE(m_view->imageGeometry(), QRect(0, 0, 1600, 1200));
    QVERIFY(near(shownTopLeftColour(*m_view), kRed));
    // shownFile still gives the deleted path.
    QCOMPARE(m_view->shownFile(), file);
}

void TestImageView::fullDecodeServesEveryZoomAfterFileIsDeleted()
{
    m_view->resize(200, 150);
    QTRY_COMPARE(m_view->size(), QSize(200, 150));
    const QString file = m_tmp.filePath("full.jpg");
    QVERIFY(quadrants({1600, 1200}).save(file, "jpg", 90));

    // At 100% the pane decodes in full and needs nothing more from the file.
    m_view->setZoomCode(ImageDisplay::Zoom100);
    m_view->showFile(file);
    QVERIFY(QFile::remove(file));
    // The full decode is already 1600x1200, so every later zoom can be drawn from it.
    QCOMPARE(m_view->decodedSize(), QSize(1600, 1200));

    for (int code : {int(ImageDisplay::ZoomFit), int(ImageDisplay::Zoom50), int(ImageDisplay::Zoom200)}) {
        m_view->setZoomCode(code);
        m_view->setScrollX(0);
        m_view->setScrollY(0);
        QVERIFY(m_view->hasImage());
        // Expected sizes come from ImageZoom::shownSize for the same pane, so the test follows the
        // zoom rules rather than fixed numbers.
        QCOMPARE(m_view->imageGeometry().size(), ImageZoom::shownSize({1600, 1200}, code, {200, 150}));
        QVERIFY2(near(shownTopLeftColour(*m_view), kRed), qPrintable(QString::number(code)));
    }
    // A 400x300 pane fits 1600x1200 at a quarter, exactly 400x300.
    m_view->resize(400, 300);
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    QTRY_COMPARE(m_view->imageGeometry().size(), QSize(400, 300));
    m_view->rotateClockwise();
    // After a clockwise turn the top left shows blue, the former bottom left.
    QVERIFY(near(shownTopLeftColour(*m_view), kBlue));

    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_tmp.filePath("full.pdf"));
    // Printing also works from the kept decode, with the file gone.
    QVERIFY(m_view->print(printer, true));
}

void TestImageView::animatedGifPlaysAfterFileIsDeleted_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("read from the file") << false;
    // A decrypted file's bytes never were in a file the pane could read.
    QTest::newRow("handed over in memory") << true;
}

void TestImageView::animatedGifPlaysAfterFileIsDeleted()
{
    QFETCH(bool, handedOver);
    // The test works on a copy, so deleting it leaves the fixture in place.
    const QString file = copyOf("animated.gif");
    QVERIFY(!file.isEmpty());
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    if (handedOver) {
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The path given to showBytes is used only as the shown name; no file exists there.
        m_view->showBytes(QStringLiteral("/protected/animated.gif"), source.readAll());
        QCOMPARE(m_view->shownFile(), QStringLiteral("/protected/animated.gif"));
    } else {
        m_view->showFile(file);
    }
    // The file is removed before any frame is checked, so playback must run from bytes the view
    // already holds.
    QVERIFY(QFile::remove(file));

    QVERIFY(m_view->hasImage());
    // A 16x16 GIF under fit stays at 100% and is centred at ((120-16)/2, (80-16)/2) = (52, 32).
    QCOMPARE(m_view->imageGeometry(), QRect(52, 32, 16, 16));
    QSet<QString> seen;
    // Samples the centre on each call and records red or blue; other colours are ignored.
    const auto sawBothFrames = [&] {
        const QColor colour = shownColour(*m_view, {0.5, 0.5});
        if (near(colour, kRed))
            seen.insert("red");
        else if (near(colour, kBlue))
            seen.insert("blue");
        return seen.size() == 2;
    };
    // Polls for up to 5 seconds until both frames have been seen, which needs the animation to
    // advance.
    QTRY_VERIFY_WITH_TIMEOUT(sawBothFrames(), 5000);
}

void TestImageView::visiblePartStandsInAtActualSize()
{
    // At 100% the part the pane shows first comes before the rest: it takes its place
    // in the whole image's scroll range, and the whole image replaces it in place.
    m_view->setDetailOnRequest(true);
    m_view->setZoomCode(ImageDisplay::Zoom100);
    const QImage whole = quadrants({400, 300});
    const QRect visible(0, 0, 120, 80);
    // showPart takes the file, the decoded pixels, where those pixels sit in the whole image, and
    // the whole image's size. Here the part is the 120x80 top-left corner of a 400x300 image.
    m_view->showPart(QStringLiteral("/photo.jpg"), whole.copy(visible), visible, whole.size());
    QVERIFY(m_view->hasImage());
    QCOMPARE(m_view->shownPart(), visible);
    QCOMPARE(m_view->imageSize(), whole.size());
    // The geometry is that of the whole image, not the part, so scrolling covers the full range.
    QCOMPARE(m_view->imageGeometry(), QRect(QPoint(0, 0), whole.size()));
    QVERIFY(near(shownTopLeftColour(*m_view), kRed));
    // Beyond the part there is nothing yet.
    m_view->setScrollX(250);
    QCOMPARE(m_view->scrollX(), 250);
    // At scroll 250, pane point (60, 40) is image point (310, 40). That point is in the lime
    // quadrant but outside the part, so it is not drawn yet.
    QVERIFY(!near(m_view->grab().toImage().pixelColor(60, 40), kLime));

    // A larger part replaces it where it is.
    m_view->showPart(QStringLiteral("/photo.jpg"), whole.copy(0, 0, 400, 150), QRect(0, 0, 400, 150), whole.size());
    // The scroll position survives the replacement, and (310, 40) now lies inside the 400x150
    // part.
    QCOMPARE(m_view->scrollX(), 250);
    QVERIFY(near(m_view->grab().toImage().pixelColor(60, 40), kLime));

    // The whole image: the view does not move.
    m_view->setScrollY(170);
    // showDetail hands over the whole decode: shownPart becomes null, and the offset (-250, -170)
    // is kept.
    m_view->showDetail(QStringLiteral("/photo.jpg"), whole);
    QVERIFY(m_view->shownPart().isNull());
    QCOMPARE(m_view->decodedSize(), whole.size());
    QCOMPARE(m_view->imageGeometry().topLeft(), QPoint(-250, -170));
    QVERIFY(near(m_view->grab().toImage().pixelColor(60, 40), kWhite));

    // A part no longer stands in once the whole image is on show; one of another
    // image starts afresh at the top left corner.
    m_view->showPart(QStringLiteral("/photo.jpg"), whole.copy(visible), visible, whole.size());
    QCOMPARE(m_view->decodedSize(), whole.size());
    // A part of another file replaces the image and resets the scroll to the top left.
    m_view->showPart(QStringLiteral("/other.jpg"), whole.copy(visible), visible, whole.size());
    QCOMPARE(m_view->shownFile(), QStringLiteral("/other.jpg"));
    QCOMPARE(m_view->shownPart(), visible);
    QCOMPARE(m_view->imageGeometry().topLeft(), QPoint(0, 0));
}

void TestImageView::reducedPartIsShownInItsPlace_data()
{
    // The upper half of a 400x300 image has been decoded at an eighth; the pane fits
    // the image. Points are fractions of the image as on show (turned).
    QTest::addColumn<int>("quarterTurns");
    QTest::addColumn<QPointF>("inPart");
    QTest::addColumn<QColor>("partColour");
    QTest::addColumn<QPointF>("notYet");
    QTest::addColumn<QColor>("wholeColour");

    QTest::newRow("upright") << 0 << QPointF(0.875, 0.125) << kLime << QPointF(0.125, 0.875) << kBlue;
    // Turned clockwise, the upper half is the right half.
    QTest::newRow("turned clockwise") << 1 << QPointF(0.875, 0.875) << kLime << QPointF(0.125, 0.125) << kBlue;
    // Upside down, the upper half lies at the bottom, and the top-right lime comes to the bottom
    // left.
    QTest::newRow("upside down") << 2 << QPointF(0.125, 0.875) << kLime << QPointF(0.875, 0.125) << kBlue;
    // Turned anticlockwise, the upper half becomes the left half, with lime at the top left.
    QTest::newRow("turned anticlockwise") << 3 << QPointF(0.125, 0.125) << kLime << QPointF(0.875, 0.875) << kBlue;
}

void TestImageView::reducedPartIsShownInItsPlace()
{
    QFETCH(int, quarterTurns);
    QFETCH(QPointF, inPart);
    QFETCH(QColor, partColour);
    QFETCH(QPointF, notYet);
    QFETCH(QColor, wholeColour);
    // A square 300x300 pane, so fit scales the image whether it is upright or turned.
    showView({300, 300});
    m_view->setDetailOnRequest(true);
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    const QSize full(400, 300);
    // An eighth of 400x300 is 50x37.5, drawn as 50x38. Its top 19 rows are the decoded part, said
    // to cover image rectangle (0, 0, 400, 150).
    const QImage eighth = quadrants({50, 38});
    m_view->showPart(QStringLiteral("/photo.jpg"), eighth.copy(0, 0, 50, 19), QRect(0, 0, 400, 150), full);
    for (int i = 0; i < quarterTurns; ++i)
        m_view->rotateClockwise();
    // Odd numbers of quarter turns swap the reported size to 300x400.
    QCOMPARE(m_view->imageSize(), quarterTurns % 2 ? full.transposed() : full);
    QVERIFY(near(shownColour(*m_view, inPart), partColour));
    // The lower half is not decoded yet, so the blue quadrant is not drawn.
    QVERIFY(!near(shownColour(*m_view, notYet), wholeColour));

    // The whole image arrives at 300x225, a size that matches neither the part nor the original,
    // and must still be drawn in the same place.
    m_view->showDetail(QStringLiteral("/photo.jpg"), quadrants({300, 225}));
    QVERIFY(near(shownColour(*m_view, inPart), partColour));
    QVERIFY(near(shownColour(*m_view, notYet), wholeColour));
}

void TestImageView::printsToPdf_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<bool>("fitToPage");
    QTest::addColumn<QSize>("embedded"); // the pixels handed to the printer

    // A small image is sent at its own 48x32, whether fitted to the page or printed at actual
    // size.
    QTest::newRow("fit to page") << QSize(48, 32) << false << true << QSize(48, 32);
    QTest::newRow("actual size") << QSize(48, 32) << false << false << QSize(48, 32);
    // Turned on screen, the image is printed turned, as 32x48 pixels.
    QTest::newRow("turned as on screen") << QSize(48, 32) << true << true << QSize(32, 48);
    // At 96 dpi an A4 page has fewer pixels than the image: no more are sent.
    QTest::newRow("larger than the page") << QSize(1600, 1200) << false << true << QSize();
}

void TestImageView::printsToPdf()
{
    QFETCH(QSize, imageSize);
    QFETCH(bool, turned);
    QFETCH(bool, fitToPage);
    QFETCH(QSize, embedded);

    // Fit on screen decodes a reduced copy; printing must not use it.
    m_view->setZoomCode(ImageDisplay::ZoomFit);
    m_view->showFile(savedQuadrants(imageSize, "png"));
    if (turned)
        m_view->rotateClockwise();

    // ScreenResolution ties the printer's resolution to the screen, and the page size in pixels
    // computed below depends on it.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Each row writes its own PDF, named after its data tag.
    printer.setOutputFileName(m_tmp.filePath(QStringLiteral("print-%1.pdf").arg(QTest::currentDataTag())));
    QVERIFY(m_view->print(printer, fitToPage));

    QFile pdf(printer.outputFileName());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray content = pdf.readAll();
    // The file must start as a PDF and be over 1000 bytes, which rules out an empty document.
    QVERIFY(content.startsWith("%PDF"));
    QVERIFY(content.size() > 1000);
    // The first image object's /Width and /Height give the pixel size handed to the printer.
    // Reading the bytes as Latin-1 maps every byte to a character, so binary streams do not stop
    // the match.
    const QRegularExpression imageObject(QStringLiteral("/Subtype /Image\\s*/Width (\\d+)\\s*/Height (\\d+)"));
    const QRegularExpressionMatch match = imageObject.match(QString::fromLatin1(content));
    QVERIFY2(match.hasMatch(), "no image in the PDF");
    const QSize sent(match.captured(1).toInt(), match.captured(2).toInt());
    if (!embedded.isValid()) {
        // Made from the full image, scaled down to what the page takes.
        const QSize page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
        // KeepAspectRatio gives the largest size with the image's shape that fits inside the
        // page's paint rectangle.
        embedded = imageSize.scaled(page, Qt::KeepAspectRatio);
    }
    QCOMPARE(sent, embedded);
}

void TestImageView::printFails()
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_tmp.filePath("nothing-shown.pdf"));
    // Nothing on show: nothing to print, and no empty page either.
    QVERIFY(!m_view->print(printer, true));
    QVERIFY(!QFile::exists(printer.outputFileName()));

    // A printer that cannot be opened.
    m_view->showFile(kImages + "quad.png");
    QPrinter nowhere;
    nowhere.setOutputFormat(QPrinter::PdfFormat);
    // A PDF printer with an empty output file name cannot be opened, so print must return false.
    nowhere.setOutputFileName(QString());
    QVERIFY(!m_view->print(nowhere, true));
    QPrinter unwritable;
    unwritable.setOutputFormat(QPrinter::PdfFormat);
    // A file cannot be created in a folder that does not exist, so print fails here too.
    unwritable.setOutputFileName(m_tmp.filePath("no-such-folder/out.pdf"));
    QVERIFY(!m_view->print(unwritable, true));
}

// The view is a widget, so this test needs a full application rather than the GUI-less one.
QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
