// Times the viewing path of the main window on the offscreen platform: the image
// file object prepares a file (decrypting a protected one into the view file), the
// image pane reads and shows it at the zoom in force, the view file is emptied, as a
// click in the file list does. Also times filling the file list for a big folder.
//
//   murkglass-viewbench PHOTO [RUNS [OTHER_PHOTO...]]
//
// PHOTO is a large JPEG; a protected copy and a folder of 10,000 image files are
// made in a scratch folder (every fifth of them starts like a protected file).
// Prints the median of RUNS timed runs (default 7, after one untimed warm-up) for
// each case, and the ratios the targets are about. The list is timed as the window
// has it, with its lock marks: filling and painting it, and, apart, until the
// marks of the rows on screen have arrived from their worker.
// Each OTHER_PHOTO (HEIC, HEIF, AVIF or JPEG XL) is shown plain and protected the
// same way, in runs that each first time the format library's own command-line
// decoder on the same file (heif-convert, djxl), so both meet the same load.

#include "FileListBox.h"
#include "FreedMemory.h"
#include "ImageView.h"
#include "LockMarks.h"
#include "ViewFile.h"
#include "clsKestFile.h"
#include "modCrypto.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace {

const QString kKey = QStringLiteral("bench key");
constexpr int kListFiles = 10000;
// About the image pane of a window on half of a full-HD screen.
constexpr QSize kPaneSize(800, 500);

double medianMs(int runs, const std::function<void()> &work)
{
    work(); // warm-up: file cache, decoder and allocations
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What a click in the file list does, with the key of an open session (and its
// derived strong keys, when given).
void showThroughKestFile(ImageView &pane, const QString &path, int zoomCode, StrongKeyCache *keys = nullptr)
{
    {
        clsKestFile file(nullptr, keys);
        file.setFilename(path);
        file.setPrivacyKey(kKey);
        pane.showFile(QString());
        QString displayable;
        if (file.CreateTempFile(displayable) == 0) {
            pane.showFile(displayable);
            pane.setZoomCode(zoomCode);
        }
    }
    ViewFile::remove();
}

bool makeListFolder(const QString &folder)
{
    // Camera names and others, a few in upper case, so sorting has work to do.
    const char *extensions[] = {"jpg", "JPG", "png", "gif", "bmp", "tif", "psd", "ico"};
    // What the lock marks look for: the magic word at the start of the header.
    const QByteArray protectedStart = QByteArray(kMagic) + " 001" + QByteArray(241, ' ');
    for (int i = 1; i <= kListFiles; ++i) {
        const QString name = (i % 3 == 0 ? QStringLiteral("IMG_%1.%2") : QStringLiteral("holiday %1.%2"))
                                 .arg(i)
                                 .arg(QLatin1String(extensions[i % 8]));
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (i % 5 == 0 && file.write(protectedStart) != protectedStart.size())
            return false;
    }
    return true;
}

// True once every row on screen has its mark (or its lack of one).
bool visibleMarksKnown(const FileListBox &list, const LockMarks &marks, int *protectedRows)
{
    int marked = 0;
    for (int row = 0; row < list.ListCount(); ++row) {
        const QRect rect = list.visualItemRect(list.item(row));
        if (rect.top() >= list.viewport()->height())
            break;
        const LockMarks::State state = marks.state(list.List(row));
        if (state == LockMarks::State::Unknown)
            return false;
        marked += LockMarks::isProtected(state);
    }
    *protectedRows = marked;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time, user and system, of this process (every thread) or of its waited-for
// children, in ms.
double cpuMs(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

// The format library's own decoder for a photo, and what it writes: the cheapest
// output it has (raw YUV for heif-convert, raw RGB for djxl), so that its time is
// decoding rather than compressing an output file.
struct ReferenceDecoder
{
    QString program;
    QString outputSuffix;
};

ReferenceDecoder referenceDecoderFor(const QString &photo)
{
    const QString suffix = QFileInfo(photo).suffix().toLower();
    if (suffix == QLatin1String("jxl"))
        return {QStringLiteral("djxl"), QStringLiteral(".ppm")};
    return {QStringLiteral("heif-convert"), QStringLiteral(".y4m")};
}

// One run of the decoder, start-up included; nothing on failure.
std::optional<Timing> runReferenceDecoder(const ReferenceDecoder &decoder, const QString &photo,
                                          const QString &output)
{
    const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(decoder.program, {QStringLiteral("--quiet"), photo, output});
    const Timing timing{timer.nsecsElapsed() / 1e6, cpuMs(RUSAGE_CHILDREN) - cpuBefore};
    QFile::remove(output);
    if (status != 0)
        return std::nullopt;
    return timing;
}

// Shows another format's photo plain and protected at 100% and fitted, each run
// after one run of the format library's decoder on the same file, so that both
// meet the same load. Prints medians of wall and CPU time, and the ratios the
// targets are about as medians of each run's ratio. False when something could
// not be done.
bool benchOtherFormat(ImageView &pane, const QString &photo, const QTemporaryDir &scratch, int runs)
{
    const QString suffix = QFileInfo(photo).suffix();
    const QString plain = scratch.filePath(QStringLiteral("other-plain.") + suffix);
    const QString locked = scratch.filePath(QStringLiteral("other-locked.") + suffix);
    QFile::remove(plain);
    QFile::remove(locked);
    if (!QFile::copy(photo, plain) || !QFile::copy(photo, locked)
        || EncryptFile(locked, kKey) != EncryptResult::Locked) {
        std::fprintf(stderr, "murkglass-viewbench: cannot prepare %s\n", qPrintable(photo));
        return false;
    }
    const ReferenceDecoder decoder = referenceDecoderFor(photo);
    const QString output = scratch.filePath(QStringLiteral("other-decoded") + decoder.outputSuffix);

    struct Case {
        const char *label;
        const QString *path;
        int zoomCode;
    };
    const Case cases[] = {{"show plain, 100%:", &plain, ImageDisplay::Zoom100},
                          {"show protected, 100%:", &locked, ImageDisplay::Zoom100},
                          {"show plain, fit:", &plain, ImageDisplay::ZoomFit},
                          {"show protected, fit:", &locked, ImageDisplay::ZoomFit}};
    constexpr int kCases = 4;
    std::vector<Timing> reference;
    std::vector<Timing> ours[kCases];
    QSize size;
    for (int run = 0; run <= runs; ++run) { // run 0 is the warm-up
        const std::optional<Timing> tool = runReferenceDecoder(decoder, plain, output);
        if (!tool) {
            std::fprintf(stderr, "murkglass-viewbench: %s failed on %s\n", qPrintable(decoder.program),
                         qPrintable(photo));
            return false;
        }
        if (run > 0)
            reference.push_back(*tool);
        for (int i = 0; i < kCases; ++i) {
            pane.setZoomCode(cases[i].zoomCode);
            const double cpuBefore = cpuMs(RUSAGE_SELF);
            QElapsedTimer timer;
            timer.start();
            showThroughKestFile(pane, *cases[i].path, cases[i].zoomCode);
            const Timing timing{timer.nsecsElapsed() / 1e6, cpuMs(RUSAGE_SELF) - cpuBefore};
            if (!pane.hasImage()) {
                std::fprintf(stderr, "murkglass-viewbench: nothing shown for %s\n", qPrintable(*cases[i].path));
                return false;
            }
            if (cases[i].zoomCode == ImageDisplay::Zoom100)
                size = pane.decodedSize();
            if (run > 0)
                ours[i].push_back(timing);
        }
    }

    const auto medianOf = [](const std::vector<Timing> &timings, double Timing::*field) {
        std::vector<double> values;
        for (const Timing &timing : timings)
            values.push_back(timing.*field);
        return median(values);
    };
    // The median of each run's ratio: a run that met a busier machine weighs no more
    // than one run.
    const auto ratio = [&](const std::vector<Timing> &a, const std::vector<Timing> &b, double Timing::*field) {
        std::vector<double> values;
        for (int run = 0; run < runs; ++run)
            values.push_back(a[run].*field / b[run].*field);
        return median(values);
    };
    std::printf("\n%s: %dx%d, %.1f MiB; %d runs, each: %s, then the four cases; medians\n",
                qPrintable(QFileInfo(photo).fileName()), size.width(), size.height(),
                QFile(photo).size() / 1048576.0, runs, qPrintable(decoder.program));
    std::printf("%-27s%8s %9s\n", "", "wall", "CPU");
    std::printf("%-27s%8.1f %9.1f ms   (to %s, start-up included)\n",
                qPrintable(decoder.program + QStringLiteral(":")), medianOf(reference, &Timing::wallMs),
                medianOf(reference, &Timing::cpuMs), qPrintable(decoder.outputSuffix));
    for (int i = 0; i < kCases; ++i)
        std::printf("%-27s%8.1f %9.1f ms\n", cases[i].label, medianOf(ours[i], &Timing::wallMs),
                    medianOf(ours[i], &Timing::cpuMs));
    const QString versus = QStringLiteral("ours / ") + decoder.program;
    std::printf("%-27s%8.2f %9.2f      (target <= 1.20)\n", qPrintable(versus + QStringLiteral(", 100%:")),
                ratio(ours[0], reference, &Timing::wallMs), ratio(ours[0], reference, &Timing::cpuMs));
    std::printf("%-27s%8.2f %9.2f\n", qPrintable(versus + QStringLiteral(", fit:")),
                ratio(ours[2], reference, &Timing::wallMs), ratio(ours[2], reference, &Timing::cpuMs));
    std::printf("%-27s%8.2f %9.2f      (target <= 1.10)\n", "protected / plain, 100%:",
                ratio(ours[1], ours[0], &Timing::wallMs), ratio(ours[1], ours[0], &Timing::cpuMs));
    std::printf("%-27s%8.2f %9.2f      (target <= 1.10)\n", "protected / plain, fit:",
                ratio(ours[3], ours[2], &Timing::wallMs), ratio(ours[3], ours[2], &Timing::cpuMs));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Started as the program starts: freed memory is wiped (FreedMemory.h), which the
    // times include.
    RestartWithWipingAllocator(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: murkglass-viewbench PHOTO [RUNS [OTHER_PHOTO...]]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 7;

    QTemporaryDir scratch;
    const QString plain = scratch.filePath(QStringLiteral("photo.jpg"));
    const QString locked = scratch.filePath(QStringLiteral("locked.jpg"));
    const QString listFolder = scratch.filePath(QStringLiteral("list"));
    if (!scratch.isValid() || !QFile::copy(args.at(1), plain) || !QFile::copy(args.at(1), locked)
        || EncryptFile(locked, kKey) != EncryptResult::Locked || !QDir().mkpath(listFolder)
        || !makeListFolder(listFolder)) {
        std::fprintf(stderr, "murkglass-viewbench: cannot prepare the scratch files\n");
        return 1;
    }

    ImageView pane;
    pane.resize(kPaneSize);
    pane.show();
    QApplication::processEvents();

    auto timeShow = [&](const QString &path, int zoomCode) {
        pane.setZoomCode(zoomCode);
        return medianMs(runs, [&] {
            showThroughKestFile(pane, path, zoomCode);
            if (!pane.hasImage())
                qFatal("nothing shown for %s", qPrintable(path));
        });
    };
    const QSize photoSize = [&] {
        showThroughKestFile(pane, plain, ImageDisplay::Zoom100);
        return pane.decodedSize();
    }();
    const double plain100 = timeShow(plain, ImageDisplay::Zoom100);
    const double locked100 = timeShow(locked, ImageDisplay::Zoom100);
    const double plainFit = timeShow(plain, ImageDisplay::ZoomFit);
    const double lockedFit = timeShow(locked, ImageDisplay::ZoomFit);

    // The part of the protected path that the plain one does not have.
    const double decrypt = medianMs(runs, [&] {
        if (ViewFile::decryptFrom(locked, kKey) != kDecryptOk)
            qFatal("cannot decrypt the protected copy");
        ViewFile::remove();
    });

    // The same list without marks, for what the marks cost.
    double fillUnmarked = 0;
    {
        FileListBox unmarked;
        unmarked.resize(300, 500);
        unmarked.show();
        fillUnmarked = medianMs(runs, [&] {
            unmarked.setPath(listFolder);
            unmarked.repaint();
        });
    }

    FileListBox list;
    auto *marks = new LockMarks(&list);
    list.resize(300, 500);
    list.show();
    const double fill = medianMs(runs, [&] {
        list.setPath(listFolder);
        list.repaint();
        if (list.ListCount() != kListFiles)
            qFatal("listed %d files, expected %d", list.ListCount(), kListFiles);
    });
    // From choosing the folder until the rows on screen show their marks: the
    // window keeps taking events meanwhile.
    int protectedRows = 0;
    const double marked = medianMs(runs, [&] {
        list.setPath(listFolder);
        list.repaint();
        while (!visibleMarksKnown(list, *marks, &protectedRows))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    });

    std::printf("photo: %dx%d, %.1f MiB; pane %dx%d; %s view file; median of %d runs\n", photoSize.width(),
                photoSize.height(), QFile(plain).size() / 1048576.0, kPaneSize.width(), kPaneSize.height(),
                ViewFile::isInMemory() ? "in-memory" : "runtime-directory", runs);
    std::printf("show plain, 100%%:          %8.1f ms\n", plain100);
    std::printf("show protected, 100%%:      %8.1f ms\n", locked100);
    std::printf("show plain, fit:           %8.1f ms\n", plainFit);
    std::printf("show protected, fit:       %8.1f ms\n", lockedFit);
    std::printf("  of which decrypting:     %8.1f ms\n", decrypt);
    std::printf("fill file list, %d files: %8.1f ms   (target < 150 ms; with lock marks)\n", kListFiles, fill);
    std::printf("  the same without marks:  %8.1f ms\n", fillUnmarked);
    std::printf("  marks on screen known:   %8.1f ms   (%d of the rows on screen protected)\n", marked,
                protectedRows);
    std::printf("protected / plain, 100%%:   %8.2f     (target <= 1.10)\n", locked100 / plain100);
    std::printf("protected / plain, fit:    %8.2f     (target <= 1.10)\n", lockedFit / plainFit);
    std::printf("fit / 100%%, plain:         %8.2f     (target <= 0.50)\n", plainFit / plain100);

    // The strong format ("002", default Argon2id limits), browsed as in a privacy
    // session: the session's key cache derives the key on the first image shown.
    // Then plain and strong shows alternate, one pair per run, and the ratio is the
    // median of the pairs' ratios: the two halves of a pair see nearly the same load
    // on a shared machine. CPU time (all threads) is less disturbed by other work
    // than wall time.
    {
        const QString strong = scratch.filePath(QStringLiteral("strong.jpg"));
        if (!QFile::copy(args.at(1), strong)
            || EncryptFile(strong, kKey, nullptr, LockOptions::strongJob(nullptr)) != EncryptResult::Locked)
            qFatal("cannot prepare the strongly protected copy");
        StrongKeyCache sessionKeys;
        QElapsedTimer first;
        first.start();
        showThroughKestFile(pane, strong, ImageDisplay::Zoom100, &sessionKeys);
        const double firstShow = first.nsecsElapsed() / 1e6;
        const auto cpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
        };
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        for (const int zoomCode : {int(ImageDisplay::Zoom100), int(ImageDisplay::ZoomFit)}) {
            pane.setZoomCode(zoomCode);
            std::vector<double> plainMs, strongMs, wallRatio, cpuRatio;
            for (int i = 0; i <= runs; ++i) { // the first pair warms up
                double wall[2], cpu[2];
                for (int half = 0; half < 2; ++half) {
                    QElapsedTimer timer;
                    timer.start();
                    const double cpuBefore = cpuMs();
                    showThroughKestFile(pane, half ? strong : plain, zoomCode, half ? &sessionKeys : nullptr);
                    cpu[half] = cpuMs() - cpuBefore;
                    wall[half] = timer.nsecsElapsed() / 1e6;
                    if (!pane.hasImage())
                        qFatal("nothing shown");
                }
                if (i == 0)
                    continue;
                plainMs.push_back(wall[0]);
                strongMs.push_back(wall[1]);
                wallRatio.push_back(wall[1] / wall[0]);
                cpuRatio.push_back(cpu[1] / cpu[0]);
            }
            const char *zoom = zoomCode == ImageDisplay::Zoom100 ? "100%" : "fit ";
            std::printf("strong, %s: plain %.1f ms, strong %.1f ms; strong / plain %.2f (CPU time %.2f)"
                        "   (target <= 1.10)\n",
                        zoom, median(plainMs), median(strongMs), median(wallRatio), median(cpuRatio));
        }
        const double strongDecrypt = medianMs(runs, [&] {
            if (ViewFile::decryptFrom(strong, kKey, nullptr, &sessionKeys) != kDecryptOk)
                qFatal("cannot decrypt the strongly protected copy");
            ViewFile::remove();
        });
        std::printf("strong: decrypting alone %.1f ms; first show, deriving the key, %.1f ms\n", strongDecrypt,
                    firstShow);
    }

    for (const QString &other : args.mid(3)) {
        if (!benchOtherFormat(pane, other, scratch, runs))
            return 1;
    }
    return 0;
}
