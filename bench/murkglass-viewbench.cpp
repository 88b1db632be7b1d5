// Times the viewing path of the main window on the offscreen platform: the image
// file object prepares a file (decrypting a protected one into the view file), the
// image pane reads and shows it at the zoom in force, the view file is emptied, as a
// click in the file list does. Also times filling the file list for a big folder.
//
//   murkglass-viewbench PHOTO [RUNS]
//
// PHOTO is a large JPEG; a protected copy and a folder of 10,000 image files are
// made in a scratch folder (every fifth of them starts like a protected file).
// Prints the median of RUNS timed runs (default 7, after one untimed warm-up) for
// each case, and the ratios the targets are about. The list is timed as the window
// has it, with its lock marks: filling and painting it, and, apart, until the
// marks of the rows on screen have arrived from their worker.

#include "FileListBox.h"
#include "ImageView.h"
#include "LockMarks.h"
#include "ViewFile.h"
#include "clsKestFile.h"
#include "modCrypto.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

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
        marked += state == LockMarks::State::Protected;
    }
    *protectedRows = marked;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: murkglass-viewbench PHOTO [RUNS]\n");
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
    return 0;
}
