// Times going from one image to the next in the real main window on the offscreen
// platform: from the key event to the new image's pixels painted by the image
// pane, over a folder of photos, plain and protected in either format (opened with
// the privacy session's key), fitted and at 100%. Also times switching a large photo between
// fit and 100%, a resize drag with a fitted photo, and the first paint of the large
// photo, plain and protected, when nothing of it was decoded before.
//
//   murkglass-nextbench FOLDER PHOTO [options]
//
// FOLDER holds the photos to browse, in list order, each with a square of its own
// colour in its top left corner (bench/run-next makes them): the colour tells which
// image a paint shows, whichever way the window gets it there. Protected copies of
// the folder, one in each protected format, are made in a scratch folder. PHOTO is the large photo for the zoom and
// resize cases.
//
// Options:
//   --key down|right   the key that goes to the next image (default: down, the file
//                      list's own arrow key)
//   --pace MS          time between presses at a person's pace (default 300)
//   --rapid N          presses in a rapid burst (default 10)
//   --repeat-ms MS     time between the burst's presses, as a held key repeats (33)
//   --runs N           sessions of each case (default 3)
//   --only CASES       comma-separated subset of: pace,rapid,zoom,resize,first
//
// A "paint" is the end of a paint event of the image pane's canvas; the canvas
// frame's top left pixel says which image it is. Peak memory is the process's
// peak resident set, reset before each case (Linux: /proc/self/clear_refs).

#include "PeakMemory.h"
#include "FileListBox.h"
#include "FreedMemory.h"
#include "ImageCanvas.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "frmMain.h"
#include "StrongKey.h"
#include "modCrypto.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QInputDevice>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

const QString kKey = QStringLiteral("bench key");
// The offscreen screen and the window on it.
const QSize kWindowSize(1280, 800);
const QSize kDragStart(960, 640);
const QSize kDragEnd(1280, 860);
constexpr int kDragMs = 400;
constexpr int kDragTickMs = 16;

// The marker colour of the photo at a list position; bench/run-next draws the same
// square (hue 12 degrees apart, full saturation, half lightness).
QColor markerColour(int index)
{
    return QColor::fromHsl((index * 12) % 360, 255, 128);
}

bool near(QColor a, QColor b)
{
    constexpr int tolerance = 28;
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QElapsedTimer &benchClock()
{
    static QElapsedTimer clock;
    return clock;
}

double nowMs()
{
    return benchClock().nsecsElapsed() / 1e6;
}

double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * (values.size() - 1) + 0.5))];
}

// One paint of the canvas, recorded as it ends.
struct Paint
{
    double atMs = 0;
    QSize canvas;
    QSize frame;
    QColor corner;
    bool hasFrame = false;
    QRectF place; // the part of the canvas the frame covers, as fractions
};

// Times the end of every paint event of the image pane's canvas.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(ImageCanvas *canvas) : m_canvas(canvas) { canvas->installEventFilter(this); }

    std::vector<Paint> paints;

    // The first paint at or after sinceMs that passes test, or nullopt.
    std::optional<Paint> firstPaint(double sinceMs, const std::function<bool(const Paint &)> &test) const
    {
        for (const Paint &paint : paints) {
            if (paint.atMs >= sinceMs && test(paint))
                return paint;
        }
        return std::nullopt;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_canvas || event->type() != QEvent::Paint || m_inPaint)
            return false;
        m_inPaint = true;
        // The canvas paints now, inside this call, so the time taken after it is
        // the time the paint ended.
        static_cast<QObject *>(m_canvas)->event(event);
        m_inPaint = false;
        Paint paint;
        paint.atMs = nowMs();
        paint.canvas = m_canvas->size();
        const QImage &frame = m_canvas->frame();
        paint.hasFrame = !frame.isNull();
        paint.place = m_canvas->place();
        if (paint.hasFrame) {
            paint.frame = frame.size();
            paint.corner = frame.pixelColor(std::min(3, frame.width() - 1), std::min(3, frame.height() - 1));
        }
        paints.push_back(paint);
        return true;
    }

private:
    ImageCanvas *m_canvas;
    bool m_inPaint = false;
};

bool showsImage(const Paint &paint, int index)
{
    return paint.hasFrame && near(paint.corner, markerColour(index));
}

// A paint with all the detail the canvas size asks for: the frame is not being
// enlarged to fill it.
bool isSharp(const Paint &paint)
{
    return paint.hasFrame && paint.frame.width() >= paint.canvas.width() && paint.frame.height() >= paint.canvas.height();
}

// Runs events until test passes or timeoutMs passes; false on timeout.
bool runUntil(const std::function<bool()> &test, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!test()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Posts key presses to a widget from another thread at a steady rate, the way a
// held key's repeats arrive while the window may be busy.
class KeyBurst
{
public:
    KeyBurst(QWidget *target, Qt::Key key, int presses, int intervalMs)
        : m_keyboard(QInputDevice::primaryKeyboard()), m_thread([=, this] {
              for (int i = 0; i < presses; ++i) {
                  const double at = nowMs();
                  if (i == 0)
                      firstMs = at;
                  lastMs = at;
                  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, {}, i > 0));
                  QCoreApplication::postEvent(target,
                                              new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, {}, i > 0));
                  if (i + 1 < presses)
                      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
              }
              done = true;
          })
    {
    }
    ~KeyBurst() { m_thread.join(); }

    std::atomic<double> firstMs{0};
    std::atomic<double> lastMs{0};
    std::atomic<bool> done{false};

private:
    // A key event names its device; the default one is made on first use, and it
    // must be made on the window's thread.
    const QInputDevice *m_keyboard;
    std::thread m_thread;
};

struct Options
{
    Qt::Key nextKey = Qt::Key_Down;
    int paceMs = 300;
    int rapidPresses = 10;
    int repeatMs = 33;
    int runs = 3;
    QStringList cases{"pace", "rapid", "zoom", "resize", "first"};
};

class Bench
{
public:
    Bench(frmMain &window, const Options &options) : m_window(window), m_options(options)
    {
        m_list = window.findChild<FileListBox *>(QStringLiteral("File1"));
        m_view = window.findChild<ImageDisplay *>(QStringLiteral("IV"));
        m_canvas = m_view ? m_view->findChild<ImageCanvas *>() : nullptr;
        if (!m_list || !m_view || !m_canvas)
            qFatal("the window has no file list, image pane or canvas");
        m_probe = std::make_unique<PaintProbe>(m_canvas);
    }

    void setZoom(const char *action)
    {
        QAction *item = m_window.findChild<QAction *>(QLatin1String(action));
        if (!item)
            qFatal("no %s command", action);
        item->trigger();
        runFor(100);
    }

    // Shows the file at row of the list the way a click does; false when its image
    // was not painted.
    bool openAt(const QString &folder, int row, int marker)
    {
        m_window.NavigateToPath(folder);
        runFor(50);
        if (row >= m_list->count())
            qFatal("%s lists %d files", qPrintable(folder), int(m_list->count()));
        QListWidgetItem *item = m_list->item(row);
        m_list->scrollToItem(item);
        m_list->setFocus();
        const double since = nowMs();
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, m_list->visualItemRect(item).center());
        return runUntil([&] {
            return m_probe->firstPaint(since, [&](const Paint &p) { return marker < 0 ? p.hasFrame : showsImage(p, marker); })
                .has_value();
        });
    }

    // Presses the next key count times, each once the new image was painted and the
    // pace's time since the press has passed. The times from press to paint.
    std::vector<double> browseAtPace(int first, int count)
    {
        std::vector<double> times;
        for (int i = 1; i <= count; ++i) {
            const int index = first + i;
            const double pressed = nowMs();
            QTest::keyClick(m_window.windowHandle(), m_options.nextKey);
            std::optional<Paint> painted;
            runUntil([&] {
                painted = m_probe->firstPaint(pressed, [&](const Paint &p) { return showsImage(p, index); });
                return painted.has_value();
            });
            if (!painted) {
                std::fprintf(stderr, "image %d was never painted\n", index);
                return times;
            }
            times.push_back(painted->atMs - pressed);
            runUntil([&] { return nowMs() - pressed >= m_options.paceMs; });
        }
        return times;
    }

    struct Burst
    {
        double lastImageAfterFirstPress = -1; // ms
        double lastImageAfterLastPress = -1;  // ms
        int imagesPaintedOnTheWay = 0;
        double cpuMs = 0;
    };

    Burst rapidPresses(int first)
    {
        Burst result;
        const int last = first + m_options.rapidPresses;
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &m_window;
        const double cpuBefore = cpuMs();
        const double since = nowMs();
        std::optional<Paint> painted;
        {
            KeyBurst burst(target, m_options.nextKey, m_options.rapidPresses, m_options.repeatMs);
            runUntil([&] {
                painted = m_probe->firstPaint(since, [&](const Paint &p) { return showsImage(p, last); });
                return burst.done && painted.has_value();
            });
            if (!painted) {
                std::fprintf(stderr, "the burst's last image was never painted\n");
                return result;
            }
            result.lastImageAfterFirstPress = painted->atMs - burst.firstMs;
            result.lastImageAfterLastPress = painted->atMs - burst.lastMs;
        }
        result.cpuMs = cpuMs() - cpuBefore;
        for (int index = first + 1; index < last; ++index) {
            if (m_probe->firstPaint(since, [&](const Paint &p) { return showsImage(p, index); }))
                ++result.imagesPaintedOnTheWay;
        }
        runFor(m_options.paceMs);
        return result;
    }

    struct ZoomSwitch
    {
        double firstPaint = -1;
        double sharpPaint = -1;
    };

    // Triggers a zoom command and times the first paint at the new size and the
    // first sharp one.
    ZoomSwitch switchZoom(const char *action, const std::function<bool(QSize canvas)> &atNewSize)
    {
        ZoomSwitch result;
        const double since = nowMs();
        QAction *item = m_window.findChild<QAction *>(QLatin1String(action));
        item->trigger();
        std::optional<Paint> sharp;
        runUntil([&] {
            sharp = m_probe->firstPaint(since, [&](const Paint &p) { return atNewSize(p.canvas) && isSharp(p); });
            return sharp.has_value();
        });
        if (const std::optional<Paint> first =
                m_probe->firstPaint(since, [&](const Paint &p) { return p.hasFrame && atNewSize(p.canvas); }))
            result.firstPaint = first->atMs - since;
        if (sharp)
            result.sharpPaint = sharp->atMs - since;
        runFor(300);
        return result;
    }

    struct Drag
    {
        int steps = 0;
        int framesDuringDrag = 0;
        double sharpAfterLastStep = -1;
        double sharpAfterStart = -1;
        double lastPaintAfterLastStep = -1;
    };

    // Grows the window from kDragStart to kDragEnd in kDragMs, a step every tick at
    // the size the time says (a busy window gets fewer, larger steps, as from a
    // window manager).
    Drag resizeDrag(const QString &folder)
    {
        Drag result;
        // The photo is shown afresh in the smaller window, as when the user arrives
        // at it and then makes the window larger.
        m_window.resize(kDragStart);
        runFor(200);
        if (!openAt(folder, 0, -1))
            qFatal("the large photo was not painted");
        runFor(500);
        const double start = nowMs();
        QSize last = kDragStart;
        double lastStepAt = start;
        QTimer ticker;
        ticker.setInterval(kDragTickMs);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double t = std::min(1.0, (nowMs() - start) / kDragMs);
            const QSize size(qRound(kDragStart.width() + t * (kDragEnd.width() - kDragStart.width())),
                             qRound(kDragStart.height() + t * (kDragEnd.height() - kDragStart.height())));
            if (size != last) {
                // The step counts from when it is given, not from when the window
                // has finished with it.
                lastStepAt = nowMs();
                m_window.resize(size);
                last = size;
                ++result.steps;
            }
            if (t >= 1.0)
                ticker.stop();
        });
        ticker.start();
        runUntil([&] { return !ticker.isActive(); });
        // Quiet for half a second: whatever the window does after the drag is done.
        runUntil([&] { return !m_probe->paints.empty() && nowMs() - m_probe->paints.back().atMs > 500; });
        const QSize finalCanvas = m_probe->paints.back().canvas;
        // The last step's own frame is painted after the step was given, so the
        // count runs up to the first paint that follows it.
        double dragFramesEnd = lastStepAt;
        if (const std::optional<Paint> answer =
                m_probe->firstPaint(lastStepAt, [](const Paint &p) { return p.hasFrame; }))
            dragFramesEnd = answer->atMs;
        for (const Paint &p : m_probe->paints) {
            if (p.atMs > start && p.atMs <= dragFramesEnd && p.hasFrame)
                ++result.framesDuringDrag;
        }
        if (const std::optional<Paint> sharp = m_probe->firstPaint(
                lastStepAt, [&](const Paint &p) { return p.canvas == finalCanvas && isSharp(p); })) {
            result.sharpAfterLastStep = sharp->atMs - lastStepAt;
            result.sharpAfterStart = sharp->atMs - start;
        }
        result.lastPaintAfterLastStep = m_probe->paints.back().atMs - lastStepAt;
        m_window.resize(kWindowSize);
        runFor(500);
        return result;
    }

    struct FirstShow
    {
        double firstPaint = -1;  // ms from the click to the first paint of the photo
        double viewCovered = -1; // ... to the first paint that fills the view
        double fullPaint = -1;   // ... to the first paint of its full-quality frame
        QSize firstFrame;
    };

    // Clicks the only file of folder when nothing of it is decoded (the window has
    // just come from another folder, which empties the pane and forgets every image)
    // and times the first paint of any of it and the first paint at full quality.
    FirstShow firstShow(const QString &folder, const QString &elsewhere,
                        const std::function<bool(const Paint &)> &isFullQuality)
    {
        FirstShow result;
        m_window.NavigateToPath(elsewhere);
        runFor(100);
        m_window.NavigateToPath(folder);
        runFor(100);
        QListWidgetItem *item = m_list->item(0);
        if (!item)
            qFatal("%s lists no file", qPrintable(folder));
        m_list->setFocus();
        const double since = nowMs();
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, m_list->visualItemRect(item).center());
        std::optional<Paint> full;
        runUntil([&] {
            full = m_probe->firstPaint(since, isFullQuality);
            return full.has_value();
        });
        if (const std::optional<Paint> first = m_probe->firstPaint(since, [](const Paint &p) { return p.hasFrame; })) {
            result.firstPaint = first->atMs - since;
            result.firstFrame = first->frame;
        }
        // What the pane shows of the image (all of it, fitted; its corner at 100%)
        // is there, in whatever detail.
        const QSize view = m_view->size();
        if (const std::optional<Paint> covered = m_probe->firstPaint(since, [&](const Paint &p) {
                return p.hasFrame && p.place.width() * p.canvas.width() >= std::min(view.width(), p.canvas.width()) - 1
                       && p.place.height() * p.canvas.height() >= std::min(view.height(), p.canvas.height()) - 1;
            }))
            result.viewCovered = covered->atMs - since;
        if (full)
            result.fullPaint = full->atMs - since;
        runFor(300);
        return result;
    }

    // Empties the pane and lets the freed memory go, so that a case's peak memory
    // is its own and not the image the case before left on show.
    void startCase()
    {
        m_view->showFile(QString());
        runFor(100);
        resetPeakMemory();
    }

    QSize paneSize() const { return m_view->size(); }
    int listCount() const { return m_list->count(); }

private:
    frmMain &m_window;
    const Options &m_options;
    FileListBox *m_list = nullptr;
    ImageDisplay *m_view = nullptr;
    ImageCanvas *m_canvas = nullptr;
    std::unique_ptr<PaintProbe> m_probe;
};

Options parseOptions(const QStringList &args, QStringList &positional)
{
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args.at(i);
        const auto value = [&] {
            if (i + 1 >= args.size())
                qFatal("%s needs a value", qPrintable(arg));
            return args.at(++i);
        };
        if (arg == "--key")
            options.nextKey = value() == "right" ? Qt::Key_Right : Qt::Key_Down;
        else if (arg == "--pace")
            options.paceMs = value().toInt();
        else if (arg == "--rapid")
            options.rapidPresses = std::max(2, value().toInt());
        else if (arg == "--repeat-ms")
            options.repeatMs = value().toInt();
        else if (arg == "--runs")
            options.runs = std::max(1, value().toInt());
        else if (arg == "--only")
            options.cases = value().split(QLatin1Char(','));
        else
            positional << arg;
    }
    return options;
}

// Locks a copy of every file of from in to, as one lock command does: in the
// compatible format, or with strong on in the strong one, one salt for the job.
bool makeProtectedCopy(const QString &from, const QString &to, bool strong = false)
{
    if (!QDir().mkpath(to))
        return false;
    StrongKeyCache jobKeys;
    const LockOptions options = strong ? LockOptions::strongJob(&jobKeys) : LockOptions{};
    for (const QString &name : QDir(from).entryList(QDir::Files, QDir::Name)) {
        const QString copy = to + QLatin1Char('/') + name;
        if (!QFile::copy(from + QLatin1Char('/') + name, copy)
            || EncryptFile(copy, kKey, nullptr, options) != EncryptResult::Locked)
            return false;
    }
    return true;
}

// Reads every file once, so the first timed pass does not wait for the disk.
void warmFileCache(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Started as the program starts: freed memory is wiped (FreedMemory.h), which the
    // times include.
    RestartWithWipingAllocator(argv);
    // Settings and the view file go to folders of this run, never the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("runtime"))));
    const QString screen = home.filePath(QStringLiteral("screen.json"));
    {
        QFile file(screen);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(R"({"screens":[{"name":"s","x":0,"y":0,"width":1920,"height":1200,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(screen));

    QApplication app(argc, argv);
    benchClock().start();
    QStringList positional;
    const Options options = parseOptions(app.arguments(), positional);
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: murkglass-nextbench FOLDER PHOTO [--key down|right] [--pace MS] [--rapid N]\n"
                             "       [--repeat-ms MS] [--runs N] [--only pace,rapid,zoom,resize,first]\n");
        return 2;
    }
    const QString plainFolder = QDir(positional.at(0)).absolutePath();
    const QString lockedFolder = home.filePath(QStringLiteral("locked"));
    const QString strongFolder = home.filePath(QStringLiteral("strong"));
    const QString photoFolder = home.filePath(QStringLiteral("photo"));
    const QString lockedPhotoFolder = home.filePath(QStringLiteral("locked-photo"));
    const QString strongPhotoFolder = home.filePath(QStringLiteral("strong-photo"));
    const QString emptyFolder = home.filePath(QStringLiteral("empty"));
    if (!makeProtectedCopy(plainFolder, lockedFolder) || !makeProtectedCopy(plainFolder, strongFolder, true)
        || !QDir().mkpath(photoFolder)
        || !QFile::copy(positional.at(1), photoFolder + QStringLiteral("/photo.jpg"))
        || !makeProtectedCopy(photoFolder, lockedPhotoFolder) || !makeProtectedCopy(photoFolder, strongPhotoFolder, true)
        || !QDir().mkpath(emptyFolder)) {
        std::fprintf(stderr, "murkglass-nextbench: cannot prepare the scratch files\n");
        return 1;
    }
    warmFileCache(plainFolder);
    warmFileCache(lockedFolder);
    warmFileCache(strongFolder);
    warmFileCache(photoFolder);
    warmFileCache(lockedPhotoFolder);
    warmFileCache(strongPhotoFolder);

    // Every key request is the session's login, answered with the key.
    setKeyPrompt([](QString &key, const KeyRequest &) {
        key = kKey;
        return 0;
    });

    frmMain window;
    window.show();
    window.resize(kWindowSize);
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        std::fprintf(stderr, "warning: the window did not become active\n");
    Bench bench(window, options);
    runFor(200);

    const QSize photoSize = QImageReader(positional.at(1)).size();
    std::printf("window %dx%d, image pane %dx%d; next key: %s; %d runs of each case\n", kWindowSize.width(),
                kWindowSize.height(), bench.paneSize().width(), bench.paneSize().height(),
                options.nextKey == Qt::Key_Right ? "Right" : "Down", options.runs);

    struct Browse
    {
        const char *label;
        QString folder;
        bool isProtected;
        const char *zoomAction;
    };
    const Browse browses[] = {
        {"plain, fit", plainFolder, false, "mnuViewZoomFit"},
        {"plain, 100%", plainFolder, false, "mnuViewZoom100"},
        {"protected, fit", lockedFolder, true, "mnuViewZoomFit"},
        {"protected, 100%", lockedFolder, true, "mnuViewZoom100"},
        // Locked in one strong job: one salt, so the session derives the key once, at
        // the first image (before the timing starts), and every neighbour uses it.
        {"strong, fit", strongFolder, true, "mnuViewZoomFit"},
        {"strong, 100%", strongFolder, true, "mnuViewZoom100"},
    };

    if (options.cases.contains("pace") || options.cases.contains("rapid")) {
        std::printf("\nnext image: key event to the new image painted, ms\n");
        std::printf("%-18s %9s %9s %9s %8s | %-34s %10s\n", "", "median", "p90", "max", "peak MiB",
                    "rapid: last image after first/last", "cpu ms");
    }
    for (const Browse &browse : browses) {
        if (!options.cases.contains("pace") && !options.cases.contains("rapid"))
            break;
        window.setPrivacyMode(browse.isProtected ? 1 : 0);
        if (browse.isProtected != (window.PrivacyMode() == 1))
            qFatal("the privacy session did not %s", browse.isProtected ? "open" : "close");
        bench.setZoom(browse.zoomAction);

        std::vector<double> times;
        std::vector<double> rapidFirst, rapidLast, rapidCpu;
        int paintedOnTheWay = 0;
        bench.startCase();
        for (int run = 0; run < options.runs; ++run) {
            if (options.cases.contains("pace")) {
                if (!bench.openAt(browse.folder, 0, 0))
                    qFatal("the first image was not painted");
                runFor(options.paceMs);
                const std::vector<double> session = bench.browseAtPace(0, bench.listCount() - 1);
                times.insert(times.end(), session.begin(), session.end());
            }
            if (options.cases.contains("rapid")) {
                if (!bench.openAt(browse.folder, 0, 0))
                    qFatal("the first image was not painted");
                runFor(options.paceMs);
                const Bench::Burst burst = bench.rapidPresses(0);
                rapidFirst.push_back(burst.lastImageAfterFirstPress);
                rapidLast.push_back(burst.lastImageAfterLastPress);
                rapidCpu.push_back(burst.cpuMs);
                paintedOnTheWay += burst.imagesPaintedOnTheWay;
            }
        }
        std::printf("%-18s %9.1f %9.1f %9.1f %8.0f | %15.1f / %-16.1f %10.0f\n", browse.label, median(times),
                    percentile(times, 0.9), times.empty() ? -1.0 : *std::max_element(times.begin(), times.end()),
                    peakMemoryMiB(), median(rapidFirst), median(rapidLast), median(rapidCpu));
        if (options.cases.contains("rapid"))
            std::printf("%-18s %d presses %d ms apart; images painted on the way: %d in %d bursts\n", "",
                        options.rapidPresses, options.repeatMs, paintedOnTheWay, options.runs);
    }
    window.setPrivacyMode(0);

    if (options.cases.contains("zoom")) {
        std::vector<double> toActualFirst, toActualSharp, toFitFirst, toFitSharp;
        bench.startCase();
        for (int run = 0; run < std::max(5, options.runs); ++run) {
            // Shown afresh, fitted, as when the user arrives at it.
            bench.setZoom("mnuViewZoomFit");
            if (!bench.openAt(photoFolder, 0, -1))
                qFatal("the large photo was not painted");
            runFor(options.paceMs);
            const Bench::ZoomSwitch in =
                bench.switchZoom("mnuViewZoom100", [&](QSize canvas) { return canvas == photoSize; });
            const Bench::ZoomSwitch out = bench.switchZoom("mnuViewZoomFit", [&](QSize canvas) {
                return canvas.width() < photoSize.width() && canvas.width() <= bench.paneSize().width();
            });
            toActualFirst.push_back(in.firstPaint);
            toActualSharp.push_back(in.sharpPaint);
            toFitFirst.push_back(out.firstPaint);
            toFitSharp.push_back(out.sharpPaint);
        }
        std::printf("\nzoom, %dx%d photo, medians of %zu, ms: first paint / sharp paint; peak %0.f MiB\n",
                    photoSize.width(), photoSize.height(), toActualFirst.size(), peakMemoryMiB());
        std::printf("fit to 100%%:  %8.1f / %-8.1f\n", median(toActualFirst), median(toActualSharp));
        std::printf("100%% to fit:  %8.1f / %-8.1f\n", median(toFitFirst), median(toFitSharp));
    }

    if (options.cases.contains("resize")) {
        bench.setZoom("mnuViewZoomFit");
        std::vector<double> sharp, sharpFromStart, lastPaint, frames, steps;
        bench.startCase();
        for (int run = 0; run < std::max(5, options.runs); ++run) {
            const Bench::Drag drag = bench.resizeDrag(photoFolder);
            sharp.push_back(drag.sharpAfterLastStep);
            sharpFromStart.push_back(drag.sharpAfterStart);
            lastPaint.push_back(drag.lastPaintAfterLastStep);
            frames.push_back(drag.framesDuringDrag);
            steps.push_back(drag.steps);
        }
        std::printf("\nresize drag, fitted %dx%d photo, window %dx%d to %dx%d in %d ms, medians of %zu; peak %.0f MiB\n",
                    photoSize.width(), photoSize.height(), kDragStart.width(), kDragStart.height(),
                    kDragEnd.width(), kDragEnd.height(), kDragMs, sharp.size(), peakMemoryMiB());
        std::printf("steps applied %.0f, frames painted for them (the last step's own included) %.0f; "
                    "final sharp frame %.1f ms after the drag began, %.1f ms after the last step (last paint %.1f ms after it)\n",
                    median(steps), median(frames), median(sharpFromStart), median(sharp), median(lastPaint));
    }
    if (options.cases.contains("first")) {
        struct Kind
        {
            const char *label;
            QString folder;
        };
        // The photo plain, in the compatible format and in the strong one. The clicks
        // of one round go to each in turn, so that the ratios compare clicks made side
        // by side, whatever else the machine was doing at the time.
        const Kind kinds[] = {
            {"plain", photoFolder},
            {"protected", lockedPhotoFolder},
            {"strong", strongPhotoFolder},
        };
        const int rounds = std::max(5, options.runs);
        std::printf("\nfirst paint, %dx%d photo not decoded before: click to the first paint / to the view "
                    "filled / to the full-quality paint, ms, medians of %d rounds (the three kinds clicked in "
                    "turn in each round)\n",
                    photoSize.width(), photoSize.height(), rounds);
        // Protected photos open with the session's key; the strong one's key is derived
        // at its first click, the untimed warm-up.
        window.setPrivacyMode(1);
        if (window.PrivacyMode() != 1)
            qFatal("the privacy session did not open");
        for (const char *zoomAction : {"mnuViewZoomFit", "mnuViewZoom100"}) {
            bench.setZoom(zoomAction);
            const bool fit = QLatin1String(zoomAction) == QLatin1String("mnuViewZoomFit");
            // Fitted, full quality is a frame with all the detail the size on show
            // needs; at 100% it is the whole photo, every pixel.
            const auto isFullQuality = [&](const Paint &p) {
                return fit ? isSharp(p) && p.canvas.width() < photoSize.width() : p.frame == photoSize;
            };
            bench.startCase();
            for (const Kind &kind : kinds)
                bench.firstShow(kind.folder, emptyFolder, isFullQuality);
            std::vector<double> firstPaints[3], coveredPaints[3], fullPaints[3];
            std::vector<double> firstRatio[3], fullRatio[3];
            QSize firstFrame;
            for (int round = 0; round < rounds; ++round) {
                Bench::FirstShow shown[3];
                for (int k = 0; k < 3; ++k) {
                    shown[k] = bench.firstShow(kinds[k].folder, emptyFolder, isFullQuality);
                    firstPaints[k].push_back(shown[k].firstPaint);
                    coveredPaints[k].push_back(shown[k].viewCovered);
                    fullPaints[k].push_back(shown[k].fullPaint);
                    firstRatio[k].push_back(shown[k].firstPaint / shown[0].firstPaint);
                    fullRatio[k].push_back(shown[k].fullPaint / shown[0].fullPaint);
                }
                firstFrame = shown[0].firstFrame;
            }
            for (int k = 0; k < 3; ++k) {
                std::printf("%-9s %-4s %7.1f / %7.1f / %-7.1f", kinds[k].label, fit ? "fit" : "100%",
                            median(firstPaints[k]), median(coveredPaints[k]), median(fullPaints[k]));
                if (k > 0)
                    std::printf("  / plain: first paint %.2f, full quality %.2f", median(firstRatio[k]),
                                median(fullRatio[k]));
                std::printf("  (full:");
                for (double t : fullPaints[k])
                    std::printf(" %.0f", t);
                std::printf(")\n");
            }
            std::printf("%-14s first frame %dx%d; peak %.0f MiB\n", "", firstFrame.width(), firstFrame.height(),
                        peakMemoryMiB());
        }
        window.setPrivacyMode(0);
    }
    return 0;
}
