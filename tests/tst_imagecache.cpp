// The cache of decoded images, the decode service and decoding ahead, through their
// own interfaces: which neighbours are asked for and in what order, what is evicted
// and forgotten, that a stale decode never arrives, and that decoding a protected
// neighbour ahead asks nobody for a key and writes nothing to a file.

#include "DecodeService.h"
#include "DecodedImageCache.h"
#include "EncodedImage.h"
#include "GateImageFormat.h"
#include "MemoryDecryption.h"
#include "MessageBoxAnswerer.h"
#include "Prefetcher.h"
#include "QuickPreview.h"
#include "ScriptedPrompt.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "ViewFile.h"
#include "modCrypto.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <unistd.h>

Q_IMPORT_PLUGIN(GateImagePlugin)

using testutil::MessageBoxAnswerer;
using testutil::readFile;
using testutil::ScriptedPrompt;

namespace {

const QString kKey = QStringLiteral("ahead key");
// What names kKey to the cache, standing in for the key store's keyed hash.
const QByteArray kKeyName = QByteArrayLiteral("name of the ahead key");
const DecodeTarget kActualSize{5, QSize(200, 150)};
const DecodeTarget kFit{10, QSize(200, 150)};

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Ten listed files, each with an identity of its own, and one 100x100 picture to
// store for any of them.
struct TenListed
{
    TenListed(const QString &prefix, qint64 firstSize) : firstSize(firstSize)
    {
        for (int i = 0; i < 10; ++i)
            paths << QStringLiteral("/pictures/%1%2.jpg").arg(prefix).arg(i);
    }
    FileIdentity identity(int i) const { return FileIdentity{firstSize + i, 1, quint64(i), 1}; }
    DecodedImageCache::Entry entry(int i) const { return {paths.at(i), identity(i), image, {100, 100}}; }
    // The positions of the files the cache holds an image of.
    QList<int> held(const DecodedImageCache &cache) const
    {
        QList<int> positions;
        for (int i = 0; i < paths.size(); ++i) {
            if (cache.contains(paths.at(i), identity(i), kActualSize))
                positions << i;
        }
        return positions;
    }

    qint64 firstSize;
    QStringList paths;
    QImage image = filled({100, 100}, Qt::red);
    qint64 one = image.sizeInBytes();
};

QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A colour of its own for each file of a folder.
QColor colourOf(int index)
{
    return QColor::fromHsv((index * 47) % 360, 200, 220);
}

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 && qAbs(a.blue() - b.blue()) <= 24;
}

// Records calls made on worker threads.
class CallLog
{
public:
    void add(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << QFileInfo(path).fileName();
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// A file that blocks its reader on a worker thread until the test lets it go, or
// until the job is no longer wanted: then it gives up, as a decryption does.
class Gate
{
public:
    QByteArray pass(const QString &path)
    {
        const Inside inside(m_inside);
        m_entered.release();
        while (!m_open.tryAcquire(1, 5)) {
            if (DecodeService::stopRequested())
                return {};
        }
        return readFile(path);
    }
    // A reader is between entering and leaving.
    bool occupied() const { return m_inside.load() > 0; }
    bool waitUntilEntered() { return m_entered.tryAcquire(1, 10000); }
    void open() { m_open.release(); }

private:
    struct Inside
    {
        explicit Inside(std::atomic<int> &count) : m_count(count) { ++m_count; }
        ~Inside() { --m_count; }
        std::atomic<int> &m_count;
    };
    QSemaphore m_entered;
    QSemaphore m_open;
    std::atomic<int> m_inside{0};
};

// A source for which every file is protected with its key at hand, whose whole
// image readAll gives on a worker (the head, for the size, is read from the file).
Prefetcher::Source everyFileProtected(std::function<QByteArray(const QString &)> readAll)
{
    Prefetcher::Source source;
    source.isProtected = [](const QString &) { return true; };
    source.readerFor = [readAll](const QString &path, const std::optional<QString> &) {
        return Prefetcher::ProtectedAccess{
            [readAll, path](qint64 length) { return length < 0 ? readAll(path) : readFile(path).left(length); },
            kKeyName};
    };
    source.keyIdentityAtHand = [] { return kKeyName; };
    return source;
}

// Every file under folder whose content holds needle.
QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readFile(path).contains(needle))
            found << path;
    }
    return found;
}

// In-memory files open in this process whose content holds needle.
QStringList memoryFilesHolding(const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString fd = it.next();
        char target[256] = {};
        if (::readlink(QFile::encodeName(fd).constData(), target, sizeof target - 1) > 0
            && std::strstr(target, "memfd:") && readFile(fd).contains(needle)) {
            found << QString::fromUtf8(target);
        }
    }
    return found;
}

} // namespace

class tst_ImageCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void prefetchOrder_data();
    void prefetchOrder();
    void neighboursAskedForInTheDirectionOfTravel();

    void evictsFarthestFromTheImageOnShow();
    void fullDecodeServesEveryZoom();
    void fileChangedOnDiskIsAMiss_data();
    void fileChangedOnDiskIsAMiss();
    void protectedImageIsFoundOnlyByItsKey_data();
    void protectedImageIsFoundOnlyByItsKey();
    void forgetting_data();
    void forgetting();
    void sessionEndDropsProtectedDecodesInFlight();
    void cancelLetsGoOfAWaitingProtectedJobsReader();
    void reservationsCountAgainstTheBudget();
    void decodingAheadReservesRoomFirst();

    void staleShowResultIsNeverDelivered();
    void aThrowingReadIsAFailedDecode();
    void showAdoptsTheSameDecodeAhead();
    void cancelledDecodeStopsReading();
    void decodersStopAtTheirNextRead_data();
    void decodersStopAtTheirNextRead();

    void protectedNeighboursNeverPromptOrShowMessages();
    void decryptsIntoMemory_data();
    void decryptsIntoMemory();
    void noDecryptedBytesWrittenToAnyFile_data();
    void noDecryptedBytesWrittenToAnyFile();

    void quickPreviewPlan_data();
    void quickPreviewPlan();

private:
    // A folder of count small PNG files, "0.png" ... in list order.
    QStringList makeFolder(int count, const QString &prefix = QStringLiteral("f"));
    // What the cache holds of the folder's files, by file name, in list order.
    QStringList cachedNames(const QStringList &paths, const DecodeTarget &target = kFit);
    // Runs the worker threads dry and delivers what they produced.
    void settle();

    QTemporaryDir m_work;
    QTemporaryDir m_runtime;
    QTemporaryDir m_temp;
    std::unique_ptr<DecodedImageCache> m_cache;
    std::unique_ptr<DecodeService> m_service;
    QList<DecodedImage> m_delivered;
};

void tst_ImageCache::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_temp.isValid());
    // Anywhere a careless implementation could write a decrypted image is watched.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    QVERIFY(QDir::setCurrent(m_temp.path()));
}

void tst_ImageCache::init()
{
    m_cache = std::make_unique<DecodedImageCache>();
    m_service = std::make_unique<DecodeService>();
    m_delivered.clear();
    connect(m_service.get(), &DecodeService::decoded, this, [this](const DecodedImage &result) {
        m_delivered << result;
    });
}

void tst_ImageCache::cleanup()
{
    m_service.reset();
    m_cache.reset();
    ViewFile::setInMemoryAllowed(true);
}

QStringList tst_ImageCache::makeFolder(int count, const QString &prefix)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = m_work.filePath(QStringLiteral("%1%2.png").arg(prefix).arg(i));
        if (!testutil::writeFile(path, encoded(filled({64, 48}, colourOf(i)), "png")))
            return {};
        paths << path;
    }
    return paths;
}

QStringList tst_ImageCache::cachedNames(const QStringList &paths, const DecodeTarget &target)
{
    QStringList names;
    for (const QString &path : paths) {
        if (m_cache->contains(path, FileIdentity::of(path), target, kKeyName))
            names << QFileInfo(path).fileName();
    }
    return names;
}

void tst_ImageCache::settle()
{
    for (int round = 0; round < 4; ++round) {
        QVERIFY(m_service->waitForDone(10000));
        QCoreApplication::processEvents();
    }
}

void tst_ImageCache::prefetchOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("behind");
    QTest::addColumn<QList<int>>("order");

    QTest::newRow("going forward") << 10 << 5 << 1 << 2 << 1 << QList<int>{6, 4, 7};
    QTest::newRow("going back") << 10 << 5 << -1 << 2 << 1 << QList<int>{4, 6, 3};
    QTest::newRow("a jump counts as forward") << 10 << 5 << 0 << 2 << 1 << QList<int>{6, 4, 7};
    QTest::newRow("wider on both sides") << 10 << 5 << 1 << 3 << 2 << QList<int>{6, 4, 7, 3, 8};
    QTest::newRow("last file, going forward") << 10 << 9 << 1 << 2 << 1 << QList<int>{8};
    QTest::newRow("first file, going back") << 10 << 0 << -1 << 2 << 2 << QList<int>{1, 2};
    QTest::newRow("near the end") << 10 << 8 << 1 << 2 << 1 << QList<int>{9, 7};
    QTest::newRow("only ahead") << 10 << 5 << -1 << 2 << 0 << QList<int>{4, 3};
    QTest::newRow("one file") << 1 << 0 << 1 << 2 << 1 << QList<int>{};
    QTest::newRow("nothing on show") << 10 << -1 << 1 << 2 << 1 << QList<int>{};
}

void tst_ImageCache::prefetchOrder()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, direction);
    QFETCH(int, ahead);
    QFETCH(int, behind);
    QFETCH(QList<int>, order);
    QCOMPARE(::prefetchOrder(count, current, direction, ahead, behind), order);
}

void tst_ImageCache::neighboursAskedForInTheDirectionOfTravel()
{
    const QStringList paths = makeFolder(7);
    QVERIFY(!paths.isEmpty());
    // Every file counts as protected here so that each read goes through the log;
    // one worker ahead takes the jobs in the order they were asked for.
    CallLog reads;
    const Prefetcher::Source source = everyFileProtected([&reads](const QString &path) {
        reads.add(path);
        return readFile(path);
    });
    m_service->setThreadCounts(1, 1);
    Prefetcher prefetcher(*m_cache, *m_service, source);
    prefetcher.setListing(paths);

    prefetcher.imageShown(3, -1, kFit);
    settle();
    QCOMPARE(reads.calls(), QStringList({"f2.png", "f4.png", "f1.png"}));
    QCOMPARE(cachedNames(paths), QStringList({"f1.png", "f2.png", "f4.png"}));

    // One step further back: what is cached already is not decoded again.
    prefetcher.imageShown(2, -1, kFit);
    settle();
    QCOMPARE(reads.calls(), QStringList({"f2.png", "f4.png", "f1.png", "f3.png", "f0.png"}));

    // Turning round: forward now comes first.
    prefetcher.imageShown(5, 1, kFit);
    settle();
    QCOMPARE(reads.calls().mid(5), QStringList({"f6.png"}));
}

void tst_ImageCache::evictsFarthestFromTheImageOnShow()
{
    const TenListed listed(QStringLiteral("p"), 1000);
    const QStringList &paths = listed.paths;
    const qint64 one = listed.one;
    const auto entry = [&](int i) { return listed.entry(i); };
    const auto held = [&] { return listed.held(*m_cache); };

    m_cache->setBudget(3 * one);
    m_cache->setListing(paths);
    m_cache->setCurrent(paths.at(5), 1);
    for (int i : {3, 4, 6})
        QVERIFY(m_cache->insert(entry(i)));
    QCOMPARE(m_cache->bytesHeld(), 3 * one);

    // 3 and 7 are as far from 5: the one behind the way of travel goes.
    QVERIFY(m_cache->insert(entry(7)));
    QCOMPARE(held(), QList<int>({4, 6, 7}));
    QCOMPARE(m_cache->count(), 3);
    QCOMPARE(m_cache->bytesHeld(), 3 * one);

    // On to 7: now 4 is the farthest.
    m_cache->setCurrent(paths.at(7), 1);
    QVERIFY(m_cache->insert(entry(8)));
    QCOMPARE(held(), QList<int>({6, 7, 8}));
    // What is held already is not stored twice.
    QVERIFY(!m_cache->insert(entry(6)));
    QCOMPARE(m_cache->count(), 3);

    // Turning back at 6: 8 is now the farthest.
    m_cache->setCurrent(paths.at(6), -1);
    QVERIFY(m_cache->insert(entry(5)));
    QCOMPARE(held(), QList<int>({5, 6, 7}));

    // Farther than everything held: not kept at all.
    QVERIFY(!m_cache->insert(entry(0)));
    QCOMPARE(held(), QList<int>({5, 6, 7}));
    // Larger than the whole budget: not kept.
    QVERIFY(!m_cache->insert({paths.at(6), FileIdentity{1006, 1, 6, 1}, filled({200, 200}, Qt::red), {200, 200}}));
    QCOMPARE(m_cache->bytesHeld(), 3 * one);

    // A smaller budget takes effect at once. Of 5 and 7, as near as each other,
    // 7 is behind on the way back and goes first.
    m_cache->setBudget(2 * one);
    QCOMPARE(held(), QList<int>({5, 6}));
    m_cache->setBudget(one);
    QCOMPARE(held(), QList<int>({6}));
    QCOMPARE(m_cache->bytesHeld(), one);
}

void tst_ImageCache::fullDecodeServesEveryZoom()
{
    const QString path = QStringLiteral("/pictures/big.jpg");
    const FileIdentity identity{5000, 1, 1, 1};
    const QSize full(1600, 1200);
    // Fitted into 200x150 the image is decoded at the size it is shown.
    QVERIFY(m_cache->insert({path, identity, filled({200, 150}, Qt::red), full}));
    QVERIFY(m_cache->contains(path, identity, kFit));
    QVERIFY(!m_cache->contains(path, identity, kActualSize));
    QVERIFY(!m_cache->find(path, identity, kActualSize));

    // The full decode replaces it and serves the fitted view as well.
    QVERIFY(m_cache->insert({path, identity, filled(full, Qt::blue), full}));
    QCOMPARE(m_cache->count(), 1);
    const std::optional<DecodedImageCache::Entry> fit = m_cache->find(path, identity, kFit);
    QVERIFY(fit);
    QCOMPARE(fit->image.size(), full);
    QVERIFY(m_cache->contains(path, identity, DecodeTarget{7, kFit.paneSize}));
    // Less detail than what is held is not stored beside it.
    QVERIFY(!m_cache->insert({path, identity, filled({200, 150}, Qt::red), full}));
    QCOMPARE(m_cache->bytesHeld(), filled(full, Qt::blue).sizeInBytes());
}

void tst_ImageCache::fileChangedOnDiskIsAMiss_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("written again") << "rewrite";
    QTest::newRow("touched") << "touch";
    QTest::newRow("replaced by another file") << "replace";
    QTest::newRow("deleted") << "delete";
}

void tst_ImageCache::fileChangedOnDiskIsAMiss()
{
    QFETCH(QString, change);
    const QStringList paths = makeFolder(1, change);
    QVERIFY(!paths.isEmpty());
    const QString path = paths.first();
    const FileIdentity before = FileIdentity::of(path);
    QVERIFY(before.isValid());
    QVERIFY(m_cache->insert({path, before, filled({64, 48}, Qt::red), {64, 48}}));
    QVERIFY(m_cache->find(path, FileIdentity::of(path), kActualSize));

    if (change == "rewrite") {
        // Same size, other pixels; the time is set apart in case the clock is coarse.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    } else if (change == "touch") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    } else if (change == "replace") {
        // What locking and unlocking do: another file takes the name, same size and time.
        const QString other = path + ".new";
        QVERIFY(QFile::copy(path, other));
        QFile file(other);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else {
        QVERIFY(QFile::remove(path));
    }

    const FileIdentity now = FileIdentity::of(path);
    QVERIFY(!(now == before));
    QVERIFY(!m_cache->contains(path, now, kActualSize));
    QVERIFY(!m_cache->find(path, now, kActualSize));
    // The stale image is gone, not just hidden.
    QCOMPARE(m_cache->count(), 0);
    QCOMPARE(m_cache->bytesHeld(), 0);
}

void tst_ImageCache::protectedImageIsFoundOnlyByItsKey_data()
{
    QTest::addColumn<bool>("isProtected");
    QTest::addColumn<QByteArray>("keptWith");
    QTest::addColumn<QByteArray>("askedWith");
    QTest::addColumn<bool>("found");
    const QByteArray other = QByteArrayLiteral("name of another key");
    QTest::newRow("protected, same key") << true << kKeyName << kKeyName << true;
    QTest::newRow("protected, another key") << true << kKeyName << other << false;
    QTest::newRow("protected, no key at hand") << true << kKeyName << QByteArray() << false;
    QTest::newRow("protected, kept without a key name") << true << QByteArray() << QByteArray() << false;
    QTest::newRow("plain, any key") << false << QByteArray() << other << true;
    QTest::newRow("plain, no key") << false << QByteArray() << QByteArray() << true;
}

void tst_ImageCache::protectedImageIsFoundOnlyByItsKey()
{
    QFETCH(bool, isProtected);
    QFETCH(QByteArray, keptWith);
    QFETCH(QByteArray, askedWith);
    QFETCH(bool, found);
    const TenListed files(QStringLiteral("key"), 100);
    m_cache->setListing(files.paths);
    DecodedImageCache::Entry entry = files.entry(0);
    entry.isProtected = isProtected;
    entry.keyIdentity = keptWith;
    m_cache->insert(entry);

    QCOMPARE(m_cache->contains(files.paths.at(0), files.identity(0), kActualSize, askedWith), found);
    const std::optional<DecodedImageCache::Entry> kept =
        m_cache->find(files.paths.at(0), files.identity(0), kActualSize, askedWith);
    QCOMPARE(kept.has_value(), found);
    // A miss for another key forgets nothing: the key that opened it still finds it.
    if (isProtected && !keptWith.isEmpty())
        QVERIFY(m_cache->contains(files.paths.at(0), files.identity(0), kActualSize, keptWith));
}

void tst_ImageCache::forgetting_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("kept");

    // plain.png is a plain file; locked1.png and locked2.png are protected.
    QTest::newRow("privacy session ends") << "session end" << QStringList{"plain.png"};
    QTest::newRow("a protected file is unlocked") << "forget locked1.png" << QStringList{"plain.png", "locked2.png"};
    QTest::newRow("a plain file is locked or deleted") << "forget plain.png" << QStringList{"locked1.png", "locked2.png"};
    QTest::newRow("another folder") << "folder change" << QStringList{};
}

void tst_ImageCache::forgetting()
{
    QFETCH(QString, event);
    QFETCH(QStringList, kept);

    const QStringList names{"plain.png", "locked1.png", "locked2.png"};
    QStringList paths;
    for (const QString &name : names)
        paths << QStringLiteral("/pictures/") + name;
    Prefetcher prefetcher(*m_cache, *m_service, {});
    prefetcher.setListing(paths);
    for (int i = 0; i < paths.size(); ++i)
        QVERIFY(m_cache->insert({paths.at(i), FileIdentity{100, 1, quint64(i), 1}, filled({8, 8}, Qt::red), {8, 8},
                                 i > 0, i > 0 ? kKeyName : QByteArray()}));

    if (event == "session end")
        prefetcher.forgetProtected();
    else if (event == "folder change")
        prefetcher.clear();
    else
        prefetcher.forget(QStringLiteral("/pictures/") + event.section(' ', 1));

    QStringList held;
    for (int i = 0; i < paths.size(); ++i) {
        if (m_cache->contains(paths.at(i), FileIdentity{100, 1, quint64(i), 1}, kActualSize, kKeyName))
            held << names.at(i);
    }
    QCOMPARE(held, kept);
    QCOMPARE(m_cache->bytesHeld(), kept.size() * filled({8, 8}, Qt::red).sizeInBytes());
}

void tst_ImageCache::sessionEndDropsProtectedDecodesInFlight()
{
    const QStringList paths = makeFolder(3, QStringLiteral("inflight"));
    QVERIFY(!paths.isEmpty());
    Gate gate;
    Prefetcher::Source source;
    // The middle file counts as protected; its decryption waits at the gate.
    source.isProtected = [&](const QString &path) { return path == paths.at(1); };
    source.readerFor = everyFileProtected([&gate](const QString &path) { return gate.pass(path); }).readerFor;
    source.keyIdentityAtHand = [] { return kKeyName; };
    m_service->setThreadCounts(1, 2);
    Prefetcher prefetcher(*m_cache, *m_service, source);
    prefetcher.setListing(paths);

    prefetcher.imageShown(0, 1, kFit);
    QVERIFY(gate.waitUntilEntered());
    // The session ends while the protected neighbour is being decrypted: the
    // reader has stopped by the time that returns, so the keys it held can go.
    prefetcher.forgetProtected();
    QVERIFY(!gate.occupied());
    gate.open();
    settle();

    QCOMPARE(cachedNames(paths), QStringList({"inflight2.png"}));

    // Again, the session ending after the decode is done but before its result
    // reached the window's thread.
    prefetcher.clear();
    prefetcher.setListing(paths);
    prefetcher.imageShown(0, 1, kFit);
    QVERIFY(gate.waitUntilEntered());
    gate.open();
    QVERIFY(m_service->waitForDone(10000));
    prefetcher.forgetProtected();
    settle();
    QCOMPARE(cachedNames(paths), QStringList({"inflight2.png"}));

    for (const DecodedImage &result : std::as_const(m_delivered))
        QVERIFY2(!result.isProtected, qPrintable(result.path));
    QCOMPARE(m_service->pendingCount(), 0);
}

void tst_ImageCache::cancelLetsGoOfAWaitingProtectedJobsReader()
{
    const QStringList paths = makeFolder(2, QStringLiteral("waiting"));
    QVERIFY(!paths.isEmpty());
    Gate gate;
    m_service->setThreadCounts(1, 1);
    // The one worker decoding ahead is held at the gate by a plain file, so the
    // protected jobs behind it wait in the queue.
    DecodeJob blocker;
    blocker.path = paths.at(0);
    blocker.identity = FileIdentity::of(blocker.path);
    blocker.target = kFit;
    blocker.readBytes = [&gate, path = blocker.path] { return gate.pass(path); };
    m_service->decodeAhead(blocker);
    QVERIFY(gate.waitUntilEntered());

    // One job with a reader that holds a key, one with plain bytes handed over.
    auto key = std::make_shared<QString>(QStringLiteral("the key"));
    const std::weak_ptr<QString> keyHeld = key;
    auto bytes = std::make_shared<const QByteArray>(readFile(paths.at(1)));
    const std::weak_ptr<const QByteArray> bytesHeld = bytes;
    DecodeJob reading;
    reading.path = paths.at(1);
    reading.identity = FileIdentity::of(reading.path);
    reading.target = kFit;
    reading.isProtected = true;
    reading.keyIdentity = kKeyName;
    reading.readBytes = [key = std::move(key), path = reading.path] { return key->isEmpty() ? QByteArray() : readFile(path); };
    DecodeJob handed = reading;
    handed.readBytes = nullptr;
    handed.heldBytes = std::make_shared<std::shared_ptr<const QByteArray>>(std::move(bytes));
    m_service->decodeAhead(std::move(reading));
    m_service->decodeAhead(std::move(handed));
    QVERIFY(!keyHeld.expired());
    QVERIFY(!bytesHeld.expired());

    // The session ends: both go at once, while the worker is still busy.
    m_service->cancelProtected();
    QVERIFY(gate.occupied());
    QVERIFY(keyHeld.expired());
    QVERIFY(bytesHeld.expired());
    gate.open();
    settle();
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().path, paths.at(0));
}

void tst_ImageCache::reservationsCountAgainstTheBudget()
{
    const TenListed listed(QStringLiteral("r"), 2000);
    const QStringList &paths = listed.paths;
    const qint64 one = listed.one;
    const auto entry = [&](int i) { return listed.entry(i); };
    const auto held = [&] { return listed.held(*m_cache); };
    m_cache->setBudget(4 * one);
    m_cache->setListing(paths);
    m_cache->setCurrent(paths.at(5), 1);
    for (int i : {3, 4, 6})
        QVERIFY(m_cache->insert(entry(i)));

    // Room for 7 while it is decoded: the budget is full with it.
    const std::optional<quint64> seven = m_cache->reserve(paths.at(7), one);
    QVERIFY(seven);
    QCOMPARE(m_cache->bytesReserved(), one);
    // An image that arrives meanwhile does not crowd it out; a far one is not kept.
    QVERIFY(!m_cache->insert(entry(0)));
    QCOMPARE(held(), QList<int>({3, 4, 6}));
    // 8 is farther than everything held: no room, and nothing is evicted for it.
    QVERIFY(!m_cache->reserve(paths.at(8), one));
    QCOMPARE(held(), QList<int>({3, 4, 6}));
    QCOMPARE(m_cache->bytesReserved(), one);
    // 6 ahead is nearer than 3 behind: 3 goes to make room.
    const std::optional<quint64> sixAgain = m_cache->reserve(paths.at(6), one);
    QVERIFY(sixAgain);
    QCOMPARE(held(), QList<int>({4, 6}));
    QCOMPARE(m_cache->bytesHeld() + m_cache->bytesReserved(), 4 * one);
    // Reservations are never evicted: the image on show goes in by evicting a
    // stored one, and the last images must wait for room.
    QVERIFY(m_cache->insert(entry(5)));
    QCOMPARE(held(), QList<int>({5, 6}));
    QCOMPARE(m_cache->bytesReserved(), 2 * one);

    // 7 arrives: its room becomes the image.
    m_cache->release(*seven);
    QVERIFY(m_cache->insert(entry(7)));
    QCOMPARE(held(), QList<int>({5, 6, 7}));
    QCOMPARE(m_cache->bytesReserved(), one);
    // Released twice counts once.
    m_cache->release(*seven);
    QCOMPARE(m_cache->bytesReserved(), one);
    m_cache->release(*sixAgain);
    QCOMPARE(m_cache->bytesReserved(), 0);
    QCOMPARE(m_cache->bytesHeld(), 3 * one);
}

void tst_ImageCache::decodingAheadReservesRoomFirst()
{
    // Protected so that each full read passes the gate; one worker ahead.
    const QStringList paths = makeFolder(7, QStringLiteral("room"));
    QVERIFY(!paths.isEmpty());
    Gate gate;
    CallLog reads;
    const Prefetcher::Source source = everyFileProtected([&](const QString &path) {
        reads.add(path);
        return gate.pass(path);
    });
    m_service->setThreadCounts(1, 1);
    const qint64 one = filled({64, 48}, Qt::red).sizeInBytes();
    m_cache->setBudget(2 * one + one / 2);
    Prefetcher prefetcher(*m_cache, *m_service, source);
    prefetcher.setListing(paths);

    // 4, 2 and 5 are planned; the budget has room for two of them while they are
    // decoded: the third is not asked for.
    prefetcher.imageShown(3, 1, kActualSize);
    QVERIFY(gate.waitUntilEntered());
    QCOMPARE(m_service->pendingCount(), 2);
    QCOMPARE(m_cache->bytesReserved(), 2 * one);

    // A file that goes away gives its room back at once.
    QSignalSpy dropped(m_service.get(), &DecodeService::dropped);
    prefetcher.forget(paths.at(2));
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(m_cache->bytesReserved(), one);

    gate.open();
    gate.open();
    settle();
    // The rest arrived and took its place; nothing is reserved any more.
    QCOMPARE(cachedNames(paths, kActualSize), QStringList({"room4.png"}));
    QCOMPARE(m_cache->bytesReserved(), 0);
    QCOMPARE(m_cache->bytesHeld(), one);
    QCOMPARE(reads.calls(), QStringList({"room4.png"}));

    // Planned again: 2 and 5 now fit beside 4 (held, nearest) only one at a time.
    prefetcher.imageShown(3, 1, kActualSize);
    QVERIFY(gate.waitUntilEntered());
    QCOMPARE(m_service->pendingCount(), 1);
    QVERIFY(m_cache->bytesHeld() + m_cache->bytesReserved() <= m_cache->budget());
    gate.open();
    settle();
    QCOMPARE(cachedNames(paths, kActualSize), QStringList({"room2.png", "room4.png"}));
    QCOMPARE(m_cache->bytesReserved(), 0);
}

void tst_ImageCache::aThrowingReadIsAFailedDecode()
{
    // A reader (or decoder) that throws, as an allocation that fails does, ends its
    // job as a failed decode: the ticket ends and the program goes on.
    const QStringList paths = makeFolder(2, QStringLiteral("throws"));
    QVERIFY(!paths.isEmpty());
    DecodeJob failing;
    failing.path = paths.at(0);
    failing.identity = FileIdentity::of(failing.path);
    failing.target = kFit;
    failing.readBytes = []() -> QByteArray { throw std::bad_alloc(); };
    DecodeJob fine = failing;
    fine.path = paths.at(1);
    fine.identity = FileIdentity::of(fine.path);
    fine.readBytes = {};
    const quint64 ahead = m_service->decodeAhead(failing);
    const quint64 shown = m_service->decodeForShow(fine);
    settle();

    QCOMPARE(m_delivered.size(), 2);
    for (const DecodedImage &result : std::as_const(m_delivered)) {
        QVERIFY(result.ticket == ahead || result.ticket == shown);
        QCOMPARE(result.image.isNull(), result.ticket == ahead);
    }
    QCOMPARE(m_service->pendingCount(), 0);
}

void tst_ImageCache::staleShowResultIsNeverDelivered()
{
    const QStringList paths = makeFolder(3, QStringLiteral("press"));
    QVERIFY(!paths.isEmpty());
    m_service->setThreadCounts(1, 1);
    CallLog reads;
    Gate gate;
    const auto job = [&](int i) {
        DecodeJob j;
        j.path = paths.at(i);
        j.identity = FileIdentity::of(j.path);
        j.target = kFit;
        j.readBytes = [&reads, &gate, path = j.path, blocks = i == 0] {
            reads.add(path);
            return blocks ? gate.pass(path) : readFile(path);
        };
        return j;
    };

    // Three quick presses: the first is being decoded, the second waits in the
    // queue when the third comes.
    m_service->decodeForShow(job(0));
    QVERIFY(gate.waitUntilEntered());
    m_service->decodeForShow(job(1));
    const quint64 last = m_service->decodeForShow(job(2));
    gate.open();
    settle();

    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().ticket, last);
    QCOMPARE(m_delivered.first().path, paths.at(2));
    QVERIFY(m_delivered.first().forShow);
    QVERIFY(near(m_delivered.first().image.pixelColor(10, 10), colourOf(2)));
    // The stale request in the queue never read its file.
    QCOMPARE(reads.calls(), QStringList({"press0.png", "press2.png"}));

    // A decode that is done, its result on the way, when the next press comes.
    m_delivered.clear();
    m_service->decodeForShow(job(1));
    QVERIFY(m_service->waitForDone(10000));
    const quint64 next = m_service->decodeForShow(job(2));
    settle();
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().ticket, next);
}

void tst_ImageCache::showAdoptsTheSameDecodeAhead()
{
    const QStringList paths = makeFolder(2, QStringLiteral("adopt"));
    QVERIFY(!paths.isEmpty());
    Gate gate;
    CallLog reads;
    const Prefetcher::Source source = everyFileProtected([&](const QString &path) {
        reads.add(path);
        return gate.pass(path);
    });
    Prefetcher prefetcher(*m_cache, *m_service, source);
    prefetcher.setListing(paths);
    prefetcher.setReach(1, 0);
    prefetcher.imageShown(0, 1, kFit);
    QVERIFY(gate.waitUntilEntered());

    // The user gets to the next file while it is being decoded ahead: no second
    // decode, and the result arrives as the one to show.
    const std::optional<DecodeJob> job = prefetcher.jobFor(paths.at(1), kFit);
    QVERIFY(job);
    const quint64 ticket = m_service->decodeForShow(*job);
    // Nor does a new plan cancel it.
    prefetcher.imageShown(0, -1, kFit);
    gate.open();
    settle();

    QCOMPARE(reads.calls(), QStringList({"adopt1.png"}));
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().ticket, ticket);
    QVERIFY(m_delivered.first().forShow);
}

void tst_ImageCache::cancelledDecodeStopsReading()
{
    // The gate format's reader reads its first KiB of 1 MiB and waits.
    const auto job = [] {
        DecodeJob j;
        j.path = QStringLiteral("/pictures/held.gate");
        j.identity = FileIdentity{3000, 1, 1, 1};
        j.target = kActualSize;
        j.readBytes = [] { return GateFormat::file(1 << 20); };
        return j;
    };
    QSignalSpy dropped(m_service.get(), &DecodeService::dropped);

    const quint64 ticket = m_service->decodeAhead(job());
    QVERIFY(GateFormat::reached.tryAcquire(1, 10000));
    m_service->cancel(job().path);
    GateFormat::proceed.release();
    settle();
    // Its next read failed: it read no further, and nothing arrived.
    QVERIFY(GateFormat::readRefused);
    QCOMPARE(GateFormat::bytesRead.load(), 1024);
    QCOMPARE(m_delivered.size(), 0);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().first().toULongLong(), ticket);

    // Still wanted, the same decode reads to the end and arrives.
    const quint64 wanted = m_service->decodeAhead(job());
    QVERIFY(GateFormat::reached.tryAcquire(1, 10000));
    GateFormat::proceed.release();
    settle();
    QVERIFY(!GateFormat::readRefused);
    QCOMPARE(GateFormat::bytesRead.load(), 1 << 20);
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().ticket, wanted);
    QCOMPARE(m_delivered.first().image.size(), QSize(8, 8));
    QCOMPARE(dropped.size(), 1);
}

void tst_ImageCache::decodersStopAtTheirNextRead_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("JPEG") << QByteArray("jpeg");
    QTest::newRow("PNG") << QByteArray("png");
}

void tst_ImageCache::decodersStopAtTheirNextRead()
{
    // The real decoders, asked to stop a few reads in: they ask no more and fail.
    QFETCH(QByteArray, format);
    QImage noise(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    }
    EncodedImage encoded;
    QVERIFY(encoded.loadBytes(::encoded(noise, format.constData(), 95)));

    int asked = 0;
    QImage whole;
    QVERIFY(encoded.decodeInto(whole, {}, [&asked] { return ++asked < 0; }));
    QCOMPARE(whole.size(), noise.size());
    const int readsOfAWholeDecode = asked;
    QVERIFY2(readsOfAWholeDecode > 20, qPrintable(QString::number(readsOfAWholeDecode)));

    // Stopped a few reads in, and halfway; either way the decoder's report of data it
    // did not get is no news and stays out of the log.
    for (const int allowed : {3, readsOfAWholeDecode / 2}) {
        asked = 0;
        QImage stopped = whole;
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QVERIFY(!encoded.decodeInto(stopped, {}, [&asked, allowed] { return ++asked > allowed; }));
        QVERIFY(stopped.isNull());
        QCOMPARE(asked, allowed + 1);
    }
}

void tst_ImageCache::protectedNeighboursNeverPromptOrShowMessages()
{
    // plain, opened by the session key, locked under another key, and no key at hand.
    const QStringList paths = makeFolder(4, QStringLiteral("keys"));
    QVERIFY(!paths.isEmpty());
    QCOMPARE(EncryptFile(paths.at(1), kKey), EncryptResult::Locked);
    QCOMPARE(EncryptFile(paths.at(2), QStringLiteral("other key")), EncryptResult::Locked);
    QCOMPARE(EncryptFile(paths.at(3), kKey), EncryptResult::Locked);

    ScriptedPrompt prompt({kKey, kKey, kKey});
    MessageBoxAnswerer boxes;
    boxes.closeOtherModalWindows();
    CallLog keyQuestions;
    Prefetcher::Source source;
    source.isProtected = [](const QString &path) { return IsEncryptedFile(path); };
    source.readerFor = [&](const QString &path, const std::optional<QString> &) -> Prefetcher::ProtectedAccess {
        keyQuestions.add(path);
        if (path == paths.at(3))
            return {};
        return {[path](qint64 length) { return DecryptToMemory(path, kKey, nullptr, {}, length); }, kKeyName};
    };
    source.keyIdentityAtHand = [] { return kKeyName; };
    Prefetcher prefetcher(*m_cache, *m_service, source);
    prefetcher.setListing(paths);
    prefetcher.setReach(4, 0);

    prefetcher.imageShown(0, 1, kFit);
    settle();
    QTest::qWait(50); // time for a message box to come up, were one shown

    QVERIFY(prompt.prefills.isEmpty());
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(boxes.otherWindows.isEmpty());
    QCOMPARE(keyQuestions.calls(), QStringList({"keys1.png", "keys2.png", "keys3.png"}));
    // Only the file its key opens is there, with its own pixels.
    QCOMPARE(cachedNames(paths), QStringList({"keys1.png"}));
    const std::optional<DecodedImageCache::Entry> shown =
        m_cache->find(paths.at(1), FileIdentity::of(paths.at(1)), kFit, kKeyName);
    QVERIFY(shown);
    QVERIFY(shown->isProtected);
    QVERIFY(near(shown->image.pixelColor(10, 10), colourOf(1)));
}

void tst_ImageCache::decryptsIntoMemory_data()
{
    QTest::addColumn<bool>("strong");
    // "text": the key text only; "derived": the strong key derived before for the
    // file; "other salt": a strong key derived for other parameters; "wrong": another text.
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("opens");

    QTest::newRow("001, whole image") << false << "text" << qint64(-1) << true;
    QTest::newRow("001, its head") << false << "text" << qint64(100) << true;
    QTest::newRow("001, wrong key") << false << "wrong" << qint64(-1) << false;
    QTest::newRow("002, key text") << true << "text" << qint64(-1) << true;
    QTest::newRow("002, key derived before") << true << "derived" << qint64(-1) << true;
    QTest::newRow("002, its head with the key derived before") << true << "derived" << qint64(100) << true;
    QTest::newRow("002, key derived for another salt") << true << "other salt" << qint64(-1) << false;
}

void tst_ImageCache::decryptsIntoMemory()
{
    QFETCH(bool, strong);
    QFETCH(QString, key);
    QFETCH(qint64, length);
    QFETCH(bool, opens);

    const QByteArray plain = encoded(filled({64, 48}, Qt::blue), "png");
    const QString path = m_work.filePath(QStringLiteral("memory.png"));
    if (strong) {
        QVERIFY(testutil::writeFile(path, testutil::strongLockedBytes(plain, kKey)));
    } else {
        QVERIFY(testutil::writeFile(path, plain));
        QCOMPARE(EncryptFile(path, kKey), EncryptResult::Locked);
    }
    StrongKey derived;
    if (key == "derived") {
        StrongHeader header;
        QCOMPARE(ParseStrongHeader(readFile(path).left(kHeaderSize), &header), StrongStatus::Ok);
        derived = DeriveStrongKey(kKey, header.kdf);
    } else if (key == "other salt") {
        derived = DeriveStrongKey(kKey, NewStrongKdfParams(testutil::kQuickLimits));
    }
    const QString text = key == "wrong" ? QStringLiteral("not the key") : kKey;

    int result = 1;
    const QByteArray bytes = DecryptToMemory(path, text, &result, derived, length);
    QCOMPARE(bytes, opens ? plain.left(length < 0 ? plain.size() : length) : QByteArray());
    QCOMPARE(result, !opens ? kDecryptRefused : length < 0 ? kDecryptOk : int(kErrDiskFull));

    // Asked to stop, it gives nothing.
    if (opens) {
        QCOMPARE(DecryptToMemory(path, text, &result, derived, length, [] { return true; }), QByteArray());
        QVERIFY(result != kDecryptOk);
    }
}

void tst_ImageCache::noDecryptedBytesWrittenToAnyFile_data()
{
    QTest::addColumn<bool>("inMemoryViewFile");
    QTest::newRow("view file in memory") << true;
    QTest::newRow("view file in the runtime folder") << false;
}

void tst_ImageCache::noDecryptedBytesWrittenToAnyFile()
{
    QFETCH(bool, inMemoryViewFile);
    ViewFile::setInMemoryAllowed(inMemoryViewFile);
    if (ViewFile::isInMemory() != inMemoryViewFile)
        QSKIP("This system cannot make an in-memory file");

    // A JPEG of noise, so that a stretch of its bytes is found nowhere else.
    QImage noise(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    }
    const QByteArray plain = encoded(noise, "jpeg", 95);
    const QByteArray needle = plain.mid(plain.size() / 2, 48);
    QTemporaryDir folder(m_work.filePath(QStringLiteral("locked-XXXXXX")));
    QVERIFY(folder.isValid());
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << folder.filePath(QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(testutil::writeFile(paths.last(), plain));
        QCOMPARE(EncryptFile(paths.last(), kKey), EncryptResult::Locked);
    }

    Prefetcher::Source source;
    source.isProtected = [](const QString &path) { return IsEncryptedFile(path); };
    source.readerFor = [](const QString &path, const std::optional<QString> &) {
        return Prefetcher::ProtectedAccess{[path](qint64 length) {
                                               return DecryptToMemory(path, kKey, nullptr, {}, length,
                                                                      &DecodeService::stopRequested);
                                           },
                                           kKeyName};
    };
    source.keyIdentityAtHand = [] { return kKeyName; };
    Prefetcher prefetcher(*m_cache, *m_service, source);
    prefetcher.setListing(paths);
    prefetcher.imageShown(1, 1, kActualSize);
    settle();

    // Decoded, so the decryption did happen...
    QCOMPARE(cachedNames(paths, kActualSize), QStringList({"p0.jpg", "p2.jpg"}));
    // ...and nowhere on disk is there a trace of it: not beside the files, not in
    // the runtime or temporary folders, not where the program runs.
    for (const QString &place : {folder.path(), m_runtime.path(), m_temp.path(), QDir::currentPath()})
        QCOMPARE(filesHolding(place, needle), QStringList());
    QVERIFY(!QFile::exists(m_runtime.filePath(QStringLiteral("del.tmp"))));
    // The view file belongs to the window's clicks: decoding ahead leaves it alone.
    if (inMemoryViewFile)
        QCOMPARE(readFile(ViewFile::path()), QByteArray());
    // Nor is it in a file in memory.
    QCOMPARE(memoryFilesHolding(needle), QStringList());
    QCOMPARE(m_service->pendingCount(), 0);
}

void tst_ImageCache::quickPreviewPlan_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("full");
    QTest::addColumn<QSize>("decode");
    QTest::addColumn<QSize>("visible");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("previewSize");

    const QSize photo(4000, 3000);
    // At 100% the visible corner is decoded on its own.
    QTest::newRow("JPEG at 100%") << "jpeg" << photo << photo << QSize(800, 500) << int(QuickPreview::Plan::TopLeft)
                                  << QSize(800, 500);
    // Fitted, an eighth of it, the cheapest the decoder makes.
    QTest::newRow("JPEG fitted") << "jpeg" << photo << QSize(1000, 750) << QSize(1000, 750)
                                 << int(QuickPreview::Plan::Reduced) << QSize(500, 375);
    // Decoded at about an eighth anyway: nothing to gain.
    QTest::newRow("JPEG fitted small") << "jpeg" << photo << QSize(560, 420) << QSize(560, 420)
                                       << int(QuickPreview::Plan::None) << QSize(0, 0);
    QTest::newRow("PNG") << "png" << photo << photo << QSize(800, 500) << int(QuickPreview::Plan::None) << QSize(0, 0);
    QTest::newRow("small JPEG") << "jpeg" << QSize(1600, 1200) << QSize(1600, 1200) << QSize(400, 300)
                                << int(QuickPreview::Plan::None) << QSize(0, 0);
}

void tst_ImageCache::quickPreviewPlan()
{
    QFETCH(QString, format);
    QFETCH(QSize, full);
    QFETCH(QSize, decode);
    QFETCH(QSize, visible);
    QFETCH(int, kind);
    QFETCH(QSize, previewSize);

    // Red on the left half, blue on the right.
    QImage image = filled(full, Qt::red);
    QPainter(&image).fillRect(full.width() / 2, 0, full.width() - full.width() / 2, full.height(), Qt::blue);
    const QByteArray bytes = encoded(image, qPrintable(format), 80);

    const QuickPreview::Plan plan = QuickPreview::planFor(bytes, full, decode, visible);
    QCOMPARE(int(plan.kind), kind);
    const QImage preview = QuickPreview::decode(bytes, plan);
    QCOMPARE(preview.size(), previewSize);
    if (preview.isNull())
        return;
    QVERIFY(near(preview.pixelColor(4, 4), Qt::red));
    if (plan.kind == QuickPreview::Plan::Reduced)
        QVERIFY(near(preview.pixelColor(preview.width() - 4, 4), Qt::blue));
}

QTEST_MAIN(tst_ImageCache)
#include "tst_imagecache.moc"
