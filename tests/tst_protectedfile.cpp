// The protected file format and the routines that lock, unlock and inspect files:
// byte-exact against files made by openssl (tests/data/crypto/make-fixtures.sh),
// round trips across the streaming chunk size, magic detection, bad input that
// must leave every file as it was, and hostile files: odd types, odd names, links,
// files changed while they are replaced, leftovers of killed runs.

#include "FailureReasonText.h"
#include "FifoUnblocker.h"
#include "FileNames.h"
#include "FileReplace.h"
#include "StrongFormat.h"
#include "StrongTesting.h"
#include "core_testutil.h"
#include "modCrypto.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace coretest;
using testutil::CountingDeriver;
using testutil::kQuickLimits;
using testutil::strongLockedBytes;

namespace {

// One stored chunk of the "002" format: the chunk's image bytes plus its fixed overhead.
// strongFileRefusals_data uses it to cut, copy and swap whole chunks of a locked file at their
// exact borders.
constexpr qint64 kStrongRecord = kStrongChunkSize + kStrongChunkOverhead;


// The first size bytes of "murkglass\n" repeated: the images of the large fixtures.
QByteArray pattern(qint64 size)
{
    // The text is repeated size / 10 + 1 times so there are always at least size bytes, then cut
    // to size. For example, size 25 gives 3 copies (30 bytes) cut to 25, and size 0 gives one copy
    // cut to nothing.
    return QByteArray("murkglass\n").repeated(size / 10 + 1).left(size);
}

// Image bytes that begin with 0x00 and bytes above 127, then random bytes.
QByteArray imageBytes(qint64 size, quint32 seed)
{
    // The explicit length 7 is needed because the prefix holds zero bytes, which would end a plain
    // C string early. Sizes below 7 return only part of the prefix: size 1 is the single byte
    // 0x00.
    return (QByteArray("\x00\x80\xff\xe9\x9f\x00\x7f", 7) + randomBytes(size, seed)).left(size);
}

// Builds the expected "001" file apart from EncryptFile: the key's header, then the image with one
// '\0' trailer byte encrypted as one string. An image of n bytes gives header plus n + 1 bytes.
QByteArray lockedBytes(const QByteArray &image, const QString &key)
{
    return BuildHeader(key) + EncryptString(image + '\0', key);
}

qint64 strongFileSize(qint64 image)
{
    // Header, image and one overhead for each of image / kStrongChunkSize + 1 chunks. A writer
    // always adds a final partial chunk, so an image of exactly one chunk counts two overheads,
    // and an empty image still counts one.
    return kHeaderSize + image + kStrongChunkOverhead * (image / kStrongChunkSize + 1);
}

// The image a "002" file holds under key; nothing when the key or the file is refused.
std::optional<QByteArray> strongImageOf(const QByteArray &file, const QString &key)
{
    // Decrypts the whole file from memory into memory with a cache of its own. The check derives
    // its key apart from the routine under test and shares nothing with the session the test used.
    QBuffer in;
    in.setData(file);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    StrongKeyCache cache;
    // Any status but Ok gives nullopt, so a comparison with the plain image fails instead of
    // comparing partial output.
    if (StrongDecryptStream(in, out, key, cache) != StrongStatus::Ok)
        return std::nullopt;
    return out.data();
}

QByteArray md5Hex(const QByteArray &bytes)
{
    // Lowercase hex, the form the third column of large.txt is compared in.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

int modeOf(const QString &path)
{
    struct stat st {};
    // lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
    // permission, setuid, setgid and sticky bits, and -1 on failure never equals a real mode.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setMode(const QString &path, int mode)
{
    // chmod follows links. The bool lets callers QVERIFY the change before relying on it.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// DecryptToFile's results other than success and refusal are error numbers.
bool isErrorNumber(int result)
{
    // Any value other than success or refusal counts, so the tests need not know which system
    // error number a failure gives.
    return result != kDecryptOk && result != kDecryptRefused;
}

// What one routine came to, as a word for each result.
struct Outcome {
    // A word rather than the routine's own type, so one string column can compare the lock,
    // unlock, decrypt-to and is-protected results.
    QString result;
    FailureReason reason = FailureReason::None;
    // Copied from FileOutcome for lock and unlock only; for the other routines it stays false.
    bool otherNamesKeepPlain = false;
};

// Failed and any value the switch does not name fall through to "failed".
QString word(EncryptResult result)
{
    switch (result) {
    case EncryptResult::Locked:
        return QStringLiteral("locked");
    case EncryptResult::AlreadyProtected:
        return QStringLiteral("already protected");
    case EncryptResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// KeyRefused gets its own word so hostileFiles can tell a wrong key apart from a failure.
QString word(DecryptResult result)
{
    switch (result) {
    case DecryptResult::Unlocked:
        return QStringLiteral("unlocked");
    case DecryptResult::NotProtected:
        return QStringLiteral("not protected");
    case DecryptResult::KeyRefused:
        return QStringLiteral("key refused");
    case DecryptResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// The two fixed results keep their numeric spelling; every error number collapses to "error", so
// data rows stay the same on any system.
QString word(int decryptToResult)
{
    if (decryptToResult == kDecryptOk)
        return QStringLiteral("0");
    return decryptToResult == kDecryptRefused ? QStringLiteral("-1") : QStringLiteral("error");
}

// The names in a folder as bytes, hidden ones included, sorted.
QList<QByteArray> rawEntriesOf(const QString &dir)
{
    // Byte names, so names that are not valid UTF-8 compare exactly. Hidden names are included, so
    // leftover temporaries with a leading dot show up, and sorting makes the listing order
    // irrelevant.
    QList<QByteArray> names = rawNamesIn(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray readRaw(const QByteArray &path)
{
    // Opened by bytes so undecodable names still read. O_NONBLOCK keeps the open from waiting for
    // a FIFO writer. An open failure returns empty, the same as an empty file.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[65536];
    ssize_t n = 0;
    // Stops at end of file (0) or on an error (-1), keeping whatever was read before.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

bool appendRecords(const QString &path, int count)
{
    // O_APPEND puts every write at the current end, even if the file grew meanwhile. Each record
    // is "record i\n", the same bytes records(count) builds, so callers can predict the result.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const QByteArray record = "record " + QByteArray::number(i) + "\n";
        // A short or failed write ends the loop and makes the whole call return false.
        ok = ::write(fd, record.constData(), size_t(record.size())) == record.size();
    }
    ::close(fd);
    return ok;
}

QByteArray records(int count)
{
    // The bytes appendRecords adds for the same count: count 2 gives "record 0\nrecord 1\n".
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "record " + QByteArray::number(i) + "\n";
    return bytes;
}

} // namespace

// Each slot runs in a folder of its own made by init and removed by cleanup, so a listing of that
// folder shows only what the test and the routines under test left there.
class TestProtectedFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void knownAnswerFiles_data();
    void knownAnswerFiles();
    void emptyImage();
    void largeKnownAnswers_data();
    void largeKnownAnswers();
    void roundTrip_data();
    void roundTrip();
    void magicDetection_data();
    void magicDetection();
    void wrongKeyChangesNothing_data();
    void wrongKeyChangesNothing();
    void keysOfTheSameBytesOpenTheSameFile_data();
    void keysOfTheSameBytesOpenTheSameFile();
    void truncatedProtectedFile_data();
    void truncatedProtectedFile();
    void decryptIntoOpenDevice();
    void strongFileRefusals_data();
    void strongFileRefusals();
    void upgradeOfCompatibleFile_data();
    void upgradeOfCompatibleFile();
    void damagedCompatibleFileIsNotUpgraded_data();
    void damagedCompatibleFileIsNotUpgraded();
    void compatibleHeaderOutOfLayout_data();
    void compatibleHeaderOutOfLayout();
    void strongLockJobDerivesOnce();
    void unicodeFormsOfTheKey_data();
    void unicodeFormsOfTheKey();

    void missingFile();
    void directory();
    void unreadableFile();
    void readOnlyFile_data();
    void readOnlyFile();
    void readOnlyTarget();
    void folderNotWritable();
    void symbolicLink();
    void permissionsKept_data();
    void permissionsKept();
    void ownerKept();
    void fullDisk_data();
    void fullDisk();

    void hostileFiles_data();
    void hostileFiles();
    void timesAndAttributesKept_data();
    void timesAndAttributesKept();
    void lockDropsWhatDescribesThePlainPicture_data();
    void lockDropsWhatDescribesThePlainPicture();
    void onlyOurOwnDeadLeftoversAreRemoved();

private:
    // Valid only between init and cleanup, while m_dir holds the current test's folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // The key the "ascii" fixtures were locked with; sample.ascii.locked and empty.ascii.locked
    // open under it.
    const QString m_key = fixtureKey(QStringLiteral("ascii"));
};

void TestProtectedFile::init()
{
    // A fresh folder for every test function and data row. The QVERIFY stops the test before its
    // body if none could be made.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProtectedFile::cleanup()
{
    // Clears any hook a test set, so it cannot fire inside the next test's replace.
    setReplaceCheckpoint({});
    // QTemporaryDir removes entries by their decoded names, which miss these.
    const QByteArray dir = QFile::encodeName(m_dir->path());
    // Names the folder removal cannot reach, such as the invalid UTF-8 names hostileFiles makes,
    // are unlinked by their raw bytes first.
    for (const QByteArray &name : rawNamesIn(m_dir->path())) {
        if (!isUsableFileName(name))
            ::unlink((dir + '/' + name).constData());
    }
    // Destroying the QTemporaryDir removes the folder and what is left in it.
    m_dir.reset();
}

void TestProtectedFile::knownAnswerFiles_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("locked");
    // One row per key fixture: the typed key and the file openssl made from sample.bin under it.
    for (const KeyFixture &key : keyFixtures())
        QTest::newRow(qPrintable(key.name)) << key.typed << fixture(u"sample."_qs + key.name + u".locked"_qs);
}

void TestProtectedFile::knownAnswerFiles()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, locked);
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    const QString image = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));

    // The header depends only on the key, so building it alone must match the first kHeaderSize
    // bytes of the reference file.
    QCOMPARE(BuildHeader(key), locked.left(kHeaderSize));
    // IsInvalidKey checks the key against the header alone; false means the header accepts it.
    QVERIFY(!IsInvalidKey(locked.left(kHeaderSize), key));

    QVERIFY(writeFile(image, plain));
    QCOMPARE(EncryptFile(image, key), EncryptResult::Locked);
    // Byte for byte the same as the reference file, not just a file that decrypts correctly.
    QCOMPARE(readFile(image), locked);
    QVERIFY(IsEncryptedFile(image));

    // DecryptToFile writes the image elsewhere and leaves the locked file as it was, as the next
    // checks confirm.
    QCOMPARE(DecryptToFile(image, view, key), kDecryptOk);
    QCOMPARE(readFile(view), plain);
    QCOMPARE(readFile(image), locked);

    QCOMPARE(DecryptFile(image, key), DecryptResult::Unlocked);
    QCOMPARE(readFile(image), plain);
    // Only the two names: no temporary file of either replace is left behind.
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));
}

void TestProtectedFile::emptyImage()
{
    const QByteArray locked = fixture(QStringLiteral("empty.ascii.locked"));
    // 256 bytes: the header plus the single encrypted trailer byte that follows even an empty
    // image.
    QCOMPARE(locked.size(), 256);
    const QString image = path(QStringLiteral("empty.bmp"));
    const QString view = path(QStringLiteral("view.tmp"));

    QVERIFY(writeFile(image, {}));
    QCOMPARE(EncryptFile(image, m_key), EncryptResult::Locked);
    QCOMPARE(readFile(image), locked);

    // The view starts longer than the image, so a zero size afterwards shows it was truncated and
    // not just overwritten.
    QVERIFY(writeFile(view, "an older, longer view"));
    QCOMPARE(DecryptToFile(image, view, m_key), kDecryptOk);
    QCOMPARE(QFileInfo(view).size(), 0);

    QCOMPARE(DecryptFile(image, m_key), DecryptResult::Unlocked);
    // An empty image unlocks to an empty file that still exists, not to a removed one.
    QVERIFY(QFileInfo::exists(image));
    QCOMPARE(QFileInfo(image).size(), 0);
}

void TestProtectedFile::largeKnownAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("lockedMd5");
    // Each row of large.txt: key fixture name, image size in bytes, and MD5 of the locked file.
    for (const QStringList &row : fixtureRows(QStringLiteral("large.txt"))) {
        QTest::addRow("%s, %s bytes", qPrintable(row.value(0)), qPrintable(row.value(1)))
            << fixtureKey(row.value(0)) << row.value(1).toLongLong() << row.value(2).toLatin1();
    }
}

// Several chunks, with the image ending just before, on and after a chunk border.
void TestProtectedFile::largeKnownAnswers()
{
    QFETCH(QString, key);
    QFETCH(qint64, size);
    QFETCH(QByteArray, lockedMd5);
    const QByteArray plain = pattern(size);
    const QString image = path(QStringLiteral("big.tif"));

    QVERIFY(writeFile(image, plain));
    QCOMPARE(EncryptFile(image, key), EncryptResult::Locked);
    const QByteArray locked = readFile(image);
    // The "001" format adds a fixed overhead whatever the number of chunks the image was streamed
    // in.
    QCOMPARE(locked.size(), size + kFormatOverhead);
    QCOMPARE(md5Hex(locked), lockedMd5);

    QCOMPARE(DecryptFile(image, key), DecryptResult::Unlocked);
    QVERIFY(readFile(image) == plain);
}

void TestProtectedFile::roundTrip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("strong");

    // Every size and key is run twice, once in the compatible "001" format and once in the strong
    // "002" format.
    for (const bool strong : {false, true}) {
        const auto row = [strong](const char *name, qint64 size, const QString &key) {
            QTest::addRow("%s, %s", strong ? "002" : "001", name) << size << key << strong;
        };
        row("empty", 0, u"Murkglass 2024"_qs);
        row("1 byte", 1, u"caf\u00e9"_qs);
        row("7 bytes", 7, u"\u20acuro"_qs);
        // QString() tests the empty key.
        row("255 bytes", 255, QString());
        row("256 bytes", 256, u"Murkglass 2024"_qs);
        row("257 bytes", 257, u"caf\u00e9"_qs);
        // The sizes one below and one above the streaming chunk, so a border between reads falls
        // just before and just after the image's end.
        row("chunk - 1", kStreamChunkSize - 1, u"\u20acuro"_qs);
        row("chunk + 1", kStreamChunkSize + 1, QString());
        // 3 << 20 is 3 MiB; the 5 extra bytes leave a short last piece.
        row("3 MiB + 5", qint64(3 << 20) + 5, u"a longer privacy key: \u00e9, \u20ac and spaces"_qs);
    }
    // The strong format's own chunk borders.
    QTest::newRow("002, strong chunk") << qint64(kStrongChunkSize) << u"\u65e5\u672c"_qs << true;
    QTest::newRow("002, 2 strong chunks + 1") << 2 * qint64(kStrongChunkSize) + 1 << u"caf\u00e9"_qs << true;
}

void TestProtectedFile::roundTrip()
{
    QFETCH(qint64, size);
    QFETCH(QString, key);
    QFETCH(bool, strong);
    // Seed size + 1 gives each row different random bytes.
    const QByteArray plain = imageBytes(size, quint32(size) + 1);
    const QString image = path(QStringLiteral("image.png"));
    const QString view = path(QStringLiteral("view.tmp"));
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);
    // A strong job with the counting cache and the quick limits; the default LockOptions locks in
    // "001".
    const LockOptions options = strong ? LockOptions::strongJob(&keys, kQuickLimits) : LockOptions{};

    QVERIFY(writeFile(image, plain));
    QCOMPARE(EncryptFile(image, key, nullptr, options), EncryptResult::Locked);
    const QByteArray locked = readFile(image);
    if (strong) {
        QCOMPARE(locked.size(), strongFileSize(size));
        QCOMPARE(locked.left(14), QByteArray("RORUDUVEDA 002"));
        StrongHeader header;
        // The header must parse and carry exactly the key-derivation parameters the job gave.
        QCOMPARE(ParseStrongHeader(locked.left(kHeaderSize), &header), StrongStatus::Ok);
        QCOMPARE(header.kdf, *options.params);
        // A 002 file's stream header is random, so its bytes cannot be compared; it is checked by
        // decrypting it apart from the routine.
        QVERIFY(strongImageOf(locked, key) == plain);
    } else {
        QCOMPARE(locked.size(), size + 256);
        QCOMPARE(locked.left(14), QByteArray("RORUDUVEDA 001"));
        // The 255-byte "001" header: 14 bytes of magic and version, then at offsets 14 to 20 the
        // key's encryption of "SUCCESS", then 234 spaces up to offset 254. 14 + 7 + 234 = 255.
        QCOMPARE(locked.mid(14, 7), EncryptString("SUCCESS", key));
        QCOMPARE(locked.mid(21, 234), QByteArray(234, ' '));
        // Image and trailer byte are one key stream, whatever the chunks were.
        QVERIFY(locked.mid(kHeaderSize) == EncryptString(plain + '\0', key));
    }
    QVERIFY(IsEncryptedFile(image));

    // Another key on a locked file is refused as already protected, in either format.
    QCOMPARE(EncryptFile(image, u"another key"_qs, nullptr, options), EncryptResult::AlreadyProtected);
    // Under its own key too: only a "001" file is re-protected.
    if (strong)
        QCOMPARE(EncryptFile(image, key, nullptr, options), EncryptResult::AlreadyProtected);
    // Both refused locks left every byte as it was.
    QVERIFY(readFile(image) == locked);

    // The session cache is passed, so showing and unlocking can use the key the lock derived.
    QCOMPARE(DecryptToFile(image, view, key, nullptr, &keys), kDecryptOk);
    QVERIFY(readFile(view) == plain);
    QVERIFY(readFile(image) == locked);

    QCOMPARE(DecryptFile(image, key, nullptr, &keys), DecryptResult::Unlocked);
    QVERIFY(readFile(image) == plain);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"image.png", "view.tmp"}));
    // Locked, shown and unlocked with one derivation.
    QCOMPARE(*deriver.calls, strong ? 1 : 0);
}

void TestProtectedFile::magicDetection_data()
{
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<int>("offset");
    // Offsets are 0-based: a 10-byte magic at offset 245 fills 245 to 254, the last byte detection
    // looks at.
    QTest::addColumn<bool>("detected");   // within the first 255 bytes
    QTest::addColumn<bool>("lockRefused"); // within the first 257 bytes

    QTest::newRow("upper case at 0") << QByteArray("RORUDUVEDA") << 0 << true << true;
    QTest::newRow("lower case at 0") << QByteArray("roruduveda") << 0 << true << true;
    QTest::newRow("mixed case at 100") << QByteArray("rOrUdUvEdA") << 100 << true << true;
    QTest::newRow("ends at byte 254") << QByteArray("RORUDUVEDA") << 245 << true << true;
    // At offset 246 the magic fills 246 to 255, just past the detection window but within the 257
    // bytes the lock checks.
    QTest::newRow("ends at byte 255") << QByteArray("Roruduveda") << 246 << false << true;
    QTest::newRow("ends at byte 256") << QByteArray("RORUDUVEDA") << 247 << false << true;
    // At 248 it fills 248 to 257, past both windows, so the lock goes ahead.
    QTest::newRow("ends at byte 257") << QByteArray("RORUDUVEDA") << 248 << false << false;
}

void TestProtectedFile::magicDetection()
{
    QFETCH(QByteArray, magic);
    QFETCH(int, offset);
    QFETCH(bool, detected);
    QFETCH(bool, lockRefused);
    // 600 bytes leave room for the magic at offset 248 with image bytes after it.
    QByteArray plain = imageBytes(600, 7);
    // Replacing the same number of bytes keeps the size at 600.
    plain.replace(offset, magic.size(), magic);
    const QString file = path(QStringLiteral("odd.gif"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, plain));

    QCOMPARE(IsEncryptedFile(file), detected);
    FileOutcome outcome;
    // A detected magic makes the file count as protected, so the key is tried and refused; an
    // undetected one is plain to the unlock.
    QCOMPARE(DecryptFile(file, m_key, &outcome), detected ? DecryptResult::KeyRefused : DecryptResult::NotProtected);
    QCOMPARE(outcome.reason, detected ? FailureReason::KeyRefused : FailureReason::NotProtected);
    QVERIFY(readFile(file) == plain);
    // A refused DecryptToFile creates no view file.
    QCOMPARE(DecryptToFile(file, view, m_key), kDecryptRefused);
    QVERIFY(!QFileInfo::exists(view));

    // The rows show the lock refusing a magic that ends up to two bytes past the detection window,
    // so such a file is never wrapped again.
    if (lockRefused) {
        QCOMPARE(EncryptFile(file, m_key), EncryptResult::AlreadyProtected);
        QVERIFY(readFile(file) == plain);
    } else {
        QCOMPARE(EncryptFile(file, m_key), EncryptResult::Locked);
        // A lock that goes ahead adds the fixed "001" overhead.
        QCOMPARE(QFileInfo(file).size(), plain.size() + kFormatOverhead);
        QCOMPARE(DecryptFile(file, m_key), DecryptResult::Unlocked);
        QVERIFY(readFile(file) == plain);
    }
    // Only the image remains: no view and no temporary file.
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"odd.gif"}));
}

void TestProtectedFile::wrongKeyChangesNothing_data()
{
    QTest::addColumn<QString>("wrongKey");
    QTest::newRow("other case") << u"murkglass 2024"_qs;
    QTest::newRow("trailing space") << u"Murkglass 2024 "_qs;
    QTest::newRow("prefix") << u"Murkglass"_qs;
    QTest::newRow("empty") << QString();
}

void TestProtectedFile::wrongKeyChangesNothing()
{
    QFETCH(QString, wrongKey);
    const QByteArray locked = fixture(QStringLiteral("sample.ascii.locked"));
    const QString file = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, locked));

    // The header alone is enough to refuse each of these keys.
    QVERIFY(IsInvalidKey(locked.left(kHeaderSize), wrongKey));
    FileOutcome outcome;
    QCOMPARE(DecryptFile(file, wrongKey, &outcome), DecryptResult::KeyRefused);
    QCOMPARE(outcome.reason, FailureReason::KeyRefused);
    FailureReason reason = FailureReason::None;
    // The plain-reason overload of DecryptToFile reports the same KeyRefused reason as
    // DecryptFile's FileOutcome.
    QCOMPARE(DecryptToFile(file, view, wrongKey, &reason), kDecryptRefused);
    QCOMPARE(reason, FailureReason::KeyRefused);
    QVERIFY(!QFileInfo::exists(view));
    // A view that already exists must also keep its bytes when the key is refused.
    QVERIFY(writeFile(view, "the image shown before"));
    QCOMPARE(DecryptToFile(file, view, wrongKey), kDecryptRefused);
    QCOMPARE(readFile(view), QByteArray("the image shown before"));
    // A wrong key does not let the lock wrap the file again; it stays already protected.
    QCOMPARE(EncryptFile(file, wrongKey, &outcome), EncryptResult::AlreadyProtected);
    QCOMPARE(outcome.reason, FailureReason::AlreadyProtected);
    QCOMPARE(readFile(file), locked);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));

    // The right key still opens it, so none of the refusals changed the file.
    QCOMPARE(DecryptFile(file, m_key), DecryptResult::Unlocked);
    QCOMPARE(readFile(file), fixture(QStringLiteral("sample.bin")));
}

void TestProtectedFile::keysOfTheSameBytesOpenTheSameFile_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("other characters outside the code page") << u"\u4e2d\u56fd"_qs;
    QTest::newRow("question marks") << u"??"_qs;
}

// The fixture was locked with "日本", which the code page turns into "??".
void TestProtectedFile::keysOfTheSameBytesOpenTheSameFile()
{
    QFETCH(QString, key);
    const QString file = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, fixture(QStringLiteral("sample.unmappable.locked"))));
    QCOMPARE(DecryptToFile(file, view, key), kDecryptOk);
    // Both keys become the same bytes as the one the fixture was locked with, so each opens it.
    QCOMPARE(readFile(view), fixture(QStringLiteral("sample.bin")));
}

void TestProtectedFile::truncatedProtectedFile_data()
{
    QTest::addColumn<int>("length");
    // 255 bytes is the whole header without the trailer byte.
    QTest::newRow("255 bytes: no trailer") << 255;
    QTest::newRow("200 bytes") << 200;
    // 21 bytes: 14 of magic and version and the 7-byte token, with no fill.
    QTest::newRow("21 bytes: magic, version and token") << 21;
}

// Cut from a file the key opens, so only its length can make the routines fail.
void TestProtectedFile::truncatedProtectedFile()
{
    QFETCH(int, length);
    const QByteArray bytes = fixture(QStringLiteral("sample.ascii.locked")).left(length);
    const QString file = path(QStringLiteral("cut.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, bytes));

    // Still detected: the magic at offset 0 is intact.
    QVERIFY(IsEncryptedFile(file));
    FileOutcome outcome;
    // Damaged, not KeyRefused: the same key opens the full fixture, so only the length can be at
    // fault.
    QCOMPARE(DecryptFile(file, m_key, &outcome), DecryptResult::Failed);
    QCOMPARE(outcome.reason, FailureReason::Damaged);
    FailureReason reason = FailureReason::None;
    const int result = DecryptToFile(file, view, m_key, &reason);
    // The number is printed if it turns out to be success or refusal.
    QVERIFY2(isErrorNumber(result), qPrintable(QString::number(result)));
    QCOMPARE(reason, FailureReason::Damaged);
    QVERIFY(!QFileInfo::exists(view));
    // The lock treats the cut file as protected and does not touch it.
    QCOMPARE(EncryptFile(file, m_key), EncryptResult::AlreadyProtected);
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"cut.jpg"}));
}

void TestProtectedFile::decryptIntoOpenDevice()
{
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    const QString locked = path(QStringLiteral("photo.jpg"));
    const QString notLocked = path(QStringLiteral("plain.jpg"));
    QVERIFY(writeFile(locked, fixture(QStringLiteral("sample.ascii.locked"))));
    QVERIFY(writeFile(notLocked, plain));

    QTemporaryFile target;
    QVERIFY(target.open());
    // Written through the open QTemporaryFile, so the same device is then handed to the routine.
    QVERIFY(target.write(QByteArray(5000, 'x')) == 5000); // longer than the image: must not survive

    // The device overload leaves exactly the image in the file; the 5000 'x' bytes are gone.
    QCOMPARE(DecryptToFile(locked, target, m_key), kDecryptOk);
    QCOMPARE(readFile(target.fileName()), plain);

    // Refusals and a missing source leave the device holding the image from the first call.
    QCOMPARE(DecryptToFile(locked, target, u"wrong"_qs), kDecryptRefused);
    QCOMPARE(DecryptToFile(notLocked, target, m_key), kDecryptRefused);
    QVERIFY(isErrorNumber(DecryptToFile(path(QStringLiteral("missing.jpg")), target, m_key)));
    QCOMPARE(readFile(target.fileName()), plain);
}

void TestProtectedFile::strongFileRefusals_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<DecryptResult>("unlockResult");
    QTest::addColumn<FailureReason>("reason");
    QTest::addColumn<bool>("decryptionBegan"); // chunks were read: a device target was emptied
    // The number of key derivations the counting cache sees across every call of the row.
    QTest::addColumn<int>("derivations");

    // Three full chunks and a final one of 5 bytes.
    const QByteArray good = strongLockedBytes(imageBytes(3 * kStrongChunkSize + 5, 23), m_key);
    // Flips the lowest bit of one byte of a copy of the good file.
    const auto flipped = [&](qint64 offset) {
        QByteArray bytes = good;
        bytes[offset] = char(bytes[offset] ^ 0x01);
        return bytes;
    };
    // The stored record at chunk index: it starts after the header at index * kStrongRecord and is
    // kStrongRecord long.
    const auto chunk = [&](int index) { return good.mid(kHeaderSize + index * kStrongRecord, kStrongRecord); };
    using D = DecryptResult;
    using R = FailureReason;
    const auto row = [](const char *name, const QByteArray &file, const QString &key, D result, R reason,
                        bool began, int derivations) {
        QTest::newRow(name) << file << key << result << reason << began << derivations;
    };
    // The header is bound to the first chunk: a changed byte shows there.
    row("flipped byte in the header", flipped(200), m_key, D::Failed, R::Damaged, true, 1);
    row("flipped byte in the first chunk", flipped(kHeaderSize + 10), m_key, D::Failed, R::Damaged, true, 1);
    // good.size() - 2 lies inside the last, short record.
    row("flipped byte in the last chunk", flipped(good.size() - 2), m_key, D::Failed, R::Damaged, true, 1);
    // A length no writer makes is refused before the key is derived.
    row("cut at a chunk border", good.left(kHeaderSize + 3 * kStrongRecord), m_key, D::Failed, R::Damaged, false,
        0);
    // An extra whole record gives a length a writer could make, so the key is derived and chunks
    // are read before the check fails.
    row("appended chunk", good + chunk(0), m_key, D::Failed, R::Damaged, true, 1);
    row("two chunks swapped", good.left(kHeaderSize) + chunk(1) + chunk(0) + good.mid(kHeaderSize + 2 * kStrongRecord),
        m_key, D::Failed, R::Damaged, true, 1);
    // The key is derived once and refused before any chunk is read, so a device target keeps its
    // bytes.
    row("wrong key", good, u"Murkglass 2025"_qs, D::KeyRefused, R::KeyRefused, false, 1);
    QByteArray newer = good;
    // The version digits sit at offsets 11 to 13, after the 10-byte magic and a space.
    newer.replace(11, 3, "003");
    row("version 003", newer, m_key, D::Failed, R::NewerVersion, false, 0);
    QByteArray greedy = good;
    // A header asking for this much memory is refused before anything is derived.
    qToLittleEndian<quint64>(quint64(64) << 30, greedy.data() + 26); // Argon2id memory: 64 GiB
    row("header asking for 64 GiB", greedy, m_key, D::Failed, R::Damaged, false, 0);
}

// Every routine refuses the file and changes nothing; no byte of a file that fails
// authentication reaches a file, and a device target keeps nothing of it.
void TestProtectedFile::strongFileRefusals()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(DecryptResult, unlockResult);
    QFETCH(FailureReason, reason);
    QFETCH(bool, decryptionBegan);
    QFETCH(int, derivations);
    const QString locked = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    // A marker for what a view or device held before; it must survive every refusal that happens
    // before decryption begins.
    const QByteArray shownBefore("the image shown before");
    QVERIFY(writeFile(locked, file));
    QVERIFY(writeFile(view, shownBefore));
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);

    QVERIFY(IsEncryptedFile(locked));
    FileOutcome outcome;
    QCOMPARE(DecryptFile(locked, key, &outcome, &keys), unlockResult);
    QCOMPARE(outcome.reason, reason);
    FailureReason why = FailureReason::None;
    const int result = DecryptToFile(locked, view, key, &why, &keys);
    // Only a refused key maps to kDecryptRefused; every other refusal gives an error number.
    QCOMPARE(result == kDecryptRefused, unlockResult == DecryptResult::KeyRefused);
    QVERIFY(result != kDecryptOk);
    QCOMPARE(why, reason);
    // The view file is replaced only on success, so it keeps its bytes.
    QCOMPARE(readFile(view), shownBefore);

    QTemporaryFile device;
    QVERIFY(device.open());
    QVERIFY(device.write(shownBefore) == shownBefore.size() && device.flush());
    // No size limit here, so only the file's own defects decide.
    QVERIFY(DecryptToFile(locked, device, key, &why, kNoImageSizeLimit, &keys) != kDecryptOk);
    QCOMPARE(why, reason);
    // Once chunks were read the device is emptied rather than left with part of an image; before
    // that it is not touched.
    QCOMPARE(readFile(device.fileName()), decryptionBegan ? QByteArray() : shownBefore);

    // A strong lock also leaves every refused file alone.
    QCOMPARE(EncryptFile(locked, key, &outcome, LockOptions::strongJob(&keys, kQuickLimits)),
             EncryptResult::AlreadyProtected);
    QCOMPARE(readFile(locked), file);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));
    // The same cache served every call, so this counts all derivations of the row together.
    QCOMPARE(*deriver.calls, derivations);
}

void TestProtectedFile::upgradeOfCompatibleFile_data()
{
    QTest::addColumn<QString>("lockedWith"); // the key of the "001" fixture; "" for a "002" file
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<EncryptResult>("expected");
    const QString ascii = fixtureKey(u"ascii"_qs);
    const QString cafe = fixtureKey(u"cafe"_qs);
    QTest::newRow("001 under the key: becomes 002") << u"ascii"_qs << ascii << true << EncryptResult::Locked;
    QTest::newRow("001 with a key outside ASCII") << u"cafe"_qs << cafe << true << EncryptResult::Locked;
    QTest::newRow("001 under another key") << u"ascii"_qs << cafe << true << EncryptResult::AlreadyProtected;
    QTest::newRow("001, strong protection off") << u"ascii"_qs << ascii << false << EncryptResult::AlreadyProtected;
    // A "002" file is never wrapped again, even under its own key.
    QTest::newRow("002 under the key") << QString() << ascii << true << EncryptResult::AlreadyProtected;
}

// A "001" file (made by openssl) that the typed key opens is re-protected as "002" in
// one replace; nothing else that is protected is touched, and no key is derived
// for it.
void TestProtectedFile::upgradeOfCompatibleFile()
{
    QFETCH(QString, lockedWith);
    QFETCH(QString, key);
    QFETCH(bool, strong);
    QFETCH(EncryptResult, expected);
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    // An empty lockedWith means a "002" file made by strongLockedBytes under the row's key.
    const QByteArray before = lockedWith.isEmpty() ? strongLockedBytes(plain, key)
                                                   : fixture(u"sample."_qs + lockedWith + u".locked"_qs);
    const QString file = path(QStringLiteral("photo.jpg"));
    const QByteArray name = QFile::encodeName(file);
    QVERIFY(writeFile(file, before));
    // Access time 1000000000 s and modification time 1234567890.123456789 s, set so the test can
    // tell whether the lock kept them.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    QVERIFY(::utimensat(AT_FDCWD, name.constData(), times, 0) == 0);
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);

    FileOutcome outcome;
    QCOMPARE(EncryptFile(file, key, &outcome, strong ? LockOptions::strongJob(&keys, kQuickLimits) : LockOptions{}),
             expected);
    struct stat info {};
    QVERIFY(::stat(name.constData(), &info) == 0);
    // The modification time survives to the nanosecond, whether the file was upgraded or refused.
    QCOMPARE(std::pair(qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)),
             std::pair(qint64(1234567890), qint64(123456789)));
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg"}));
    // Any result but Locked: refused as already protected, unchanged, and with no key derived.
    if (expected != EncryptResult::Locked) {
        QCOMPARE(outcome.reason, FailureReason::AlreadyProtected);
        QCOMPARE(readFile(file), before);
        QCOMPARE(*deriver.calls, 0);
        return;
    }
    const QByteArray upgraded = readFile(file);
    QCOMPARE(upgraded.left(14), QByteArray("RORUDUVEDA 002"));
    // The upgraded file has the size a strong lock of the same image gives.
    QCOMPARE(upgraded.size(), strongFileSize(plain.size()));
    QVERIFY(strongImageOf(upgraded, key) == plain);
    // Only one name points at the file, so no other name keeps a plain copy.
    QVERIFY(!outcome.otherNamesKeepPlain);
    QCOMPARE(DecryptFile(file, key, &outcome, &keys), DecryptResult::Unlocked);
    QCOMPARE(readFile(file), plain);
    // The lock and the unlock share one cache, so one derivation served both.
    QCOMPARE(*deriver.calls, 1);
}

void TestProtectedFile::damagedCompatibleFileIsNotUpgraded_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("derivations"); // a damaged header is refused before the key is derived

    const QByteArray locked = fixture(QStringLiteral("sample.ascii.locked"));
    const QByteArray empty = fixture(QStringLiteral("empty.ascii.locked"));
    // Flips the lowest bit of the last byte, the encrypted trailer byte.
    const auto lastFlipped = [](QByteArray bytes) {
        bytes.back() = char(bytes.back() ^ 0x01);
        return bytes;
    };
    QByteArray fillChanged = locked;
    // Offset 100 lies in the space fill (offsets 21 to 254) of the "001" header.
    fillChanged[100] = 'x';
    QByteArray versionChanged = strongLockedBytes(fixture(QStringLiteral("sample.bin")), m_key);
    // A "002" file whose version digits now claim "001".
    versionChanged.replace(11, 3, "001");

    // Cut or grown files: the byte where the trailer should be does not decrypt to
    // zero (the image ends with "text.\n", so the cut ones end in an image byte that
    // is not zero).
    QTest::newRow("cut by one byte") << locked.chopped(1) << m_key << 1;
    QTest::newRow("cut by 100 bytes") << locked.chopped(100) << m_key << 1;
    QTest::newRow("one byte appended") << locked + 'x' << m_key << 1;
    QTest::newRow("trailer byte changed") << lastFlipped(locked) << m_key << 1;
    QTest::newRow("empty image, trailer byte changed") << lastFlipped(empty) << m_key << 1;
    // What the compatible reader refuses itself.
    QTest::newRow("header only, no trailer") << locked.left(kHeaderSize) << m_key << 0;
    QTest::newRow("cut inside the header") << locked.left(100) << m_key << 0;
    QTest::newRow("fill byte changed") << fillChanged << m_key << 0;
    QTest::newRow("fill byte changed, under another key") << fillChanged << fixtureKey(u"cafe"_qs) << 0;
    QTest::newRow("002 file whose version reads 001") << versionChanged << m_key << 0;
}

// A damaged "001" file is refused as damaged when it would be re-protected, so its
// damage is never sealed into an authenticated "002" file; it stays as it was. A lock
// in the compatible format leaves it alone as before.
void TestProtectedFile::damagedCompatibleFileIsNotUpgraded()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(int, derivations);
    const QString locked = path(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(locked, file));
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);

    FileOutcome outcome;
    // The strong job refuses every row as damaged instead of re-protecting it.
    QCOMPARE(EncryptFile(locked, key, &outcome, LockOptions::strongJob(&keys, kQuickLimits)), EncryptResult::Failed);
    QCOMPARE(outcome.reason, FailureReason::Damaged);
    QVERIFY(readFile(locked) == file);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg"}));
    // The derivations counted are those of the row, 1 when the damage shows only after decrypting.
    QCOMPARE(*deriver.calls, derivations);

    // Without the strong job the lock keeps treating the file as already protected.
    QCOMPARE(EncryptFile(locked, key, &outcome), EncryptResult::AlreadyProtected);
    QVERIFY(readFile(locked) == file);
}

void TestProtectedFile::compatibleHeaderOutOfLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<FailureReason>("reason");

    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    const QByteArray locked = fixture(QStringLiteral("sample.ascii.locked"));
    QByteArray versionChanged = strongLockedBytes(plain, m_key);
    versionChanged.replace(11, 3, "001");
    QByteArray fillChanged = locked;
    // kHeaderSize - 1 is offset 254, the last byte of the space fill.
    fillChanged[kHeaderSize - 1] = '\0';
    // Begins with the magic and version at offset 0, but the bytes after them are prose, not the
    // token and fill.
    const QByteArray text = "RORUDUVEDA 001 is the version of the compatible format; the notes go on. "
        + plain;

    using R = FailureReason;
    // No key opens these: damaged, not a wrong key to ask again for.
    QTest::newRow("002 file whose version reads 001") << versionChanged << m_key << R::Damaged;
    QTest::newRow("last fill byte of a 001 file changed") << fillChanged << m_key << R::Damaged;
    QTest::newRow("magic and version only") << QByteArray("RORUDUVEDA 001") << m_key << R::Damaged;
    QTest::newRow("cut inside the header") << locked.left(100) << m_key << R::Damaged;
    QTest::newRow("text that begins like a header") << text << m_key << R::Damaged;
    // Laid out as the compatible writer does: the key decides.
    QTest::newRow("001 under another key") << locked << u"Murkglass 2025"_qs << R::KeyRefused;
    // The magic starts at offset 1; the row expects the key to decide, so it is refused as a wrong
    // key.
    QTest::newRow("magic further in") << "x" + locked << m_key << R::KeyRefused;
    // Opens under its key: the reason stays None and the image is empty.
    QTest::newRow("001 with an empty image under its key") << fixture(u"empty.ascii.locked"_qs) << m_key << R::None;
}

// A header that says "001" but is not laid out as the compatible writer always lays
// it out is damaged for every reading routine, and nothing changes.
void TestProtectedFile::compatibleHeaderOutOfLayout()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(FailureReason, reason);
    const QString locked = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    const QByteArray shownBefore("the image shown before");
    QVERIFY(writeFile(locked, file));
    QVERIFY(writeFile(view, shownBefore));

    QVERIFY(IsEncryptedFile(locked));
    // Starts as Other, so the comparison shows the routine set a reason even when it is None.
    FailureReason why = FailureReason::Other;
    const int result = DecryptToFile(locked, view, key, &why);
    QCOMPARE(why, reason);
    if (reason == FailureReason::Damaged)
        QVERIFY2(isErrorNumber(result), qPrintable(QString::number(result)));
    else
        QCOMPARE(result, reason == FailureReason::KeyRefused ? kDecryptRefused : kDecryptOk);
    // For the None row the view is replaced by the empty image; otherwise it keeps its bytes.
    QCOMPARE(readFile(view), reason == FailureReason::None ? QByteArray() : shownBefore);

    QTemporaryFile device;
    QVERIFY(device.open());
    QVERIFY(device.write(shownBefore) == shownBefore.size() && device.flush());
    // Only the reason is compared; the result number was checked against the file target above.
    DecryptToFile(locked, device, key, &why);
    QCOMPARE(why, reason);

    FileOutcome outcome;
    const DecryptResult unlocked = DecryptFile(locked, key, &outcome);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(unlocked, reason == FailureReason::KeyRefused ? DecryptResult::KeyRefused
                       : reason == FailureReason::Damaged  ? DecryptResult::Failed
                                                           : DecryptResult::Unlocked);
    // For the None row the file is unlocked into its empty image.
    QVERIFY(readFile(locked) == (reason == FailureReason::None ? QByteArray() : file));
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));
}

// A folder job: one salt for its files, so its key cache derives once for all of
// them, and the session that later shows or unlocks them needs no other derivation.
void TestProtectedFile::strongLockJobDerivesOnce()
{
    // A key with a character outside ASCII.
    const QString key = u"folder key \u00e9"_qs;
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);
    const LockOptions job = LockOptions::strongJob(&keys, kQuickLimits);
    QList<QByteArray> images;
    QList<QByteArray> headers;
    // Image i is 1000 + i chunks long, so file i spans i + 1 chunks.
    for (int i = 0; i < 4; ++i) {
        const QString file = path(u"photo%1.jpg"_qs.arg(i));
        images.append(imageBytes(1000 + i * kStrongChunkSize, quint32(i)));
        QVERIFY(writeFile(file, images.last()));
        QCOMPARE(EncryptFile(file, key, nullptr, job), EncryptResult::Locked);
        headers.append(readFile(file).left(kHeaderSize));
    }
    // Four locks with one job derived the key once.
    QCOMPARE(*deriver.calls, 1);
    // Same salt and limits, but each file its own stream header (so its own key stream).
    for (const QByteArray &header : headers) {
        StrongHeader parsed, first;
        QCOMPARE(ParseStrongHeader(header, &parsed), StrongStatus::Ok);
        QCOMPARE(ParseStrongHeader(headers[0], &first), StrongStatus::Ok);
        QCOMPARE(parsed.kdf, first.kdf);
        // count == 1: no two headers are alike, so each file has its own stream header.
        QCOMPARE(headers.count(header), 1);
    }

    // A fresh cache standing for a later session that never saw the lock.
    CountingDeriver sessionDeriver;
    StrongKeyCache session(sessionDeriver);
    const QString view = path(QStringLiteral("view.tmp"));
    for (int i = 0; i < images.size(); ++i) {
        QCOMPARE(DecryptToFile(path(u"photo%1.jpg"_qs.arg(i)), view, key, nullptr, &session), kDecryptOk);
        QVERIFY(readFile(view) == images[i]);
        QCOMPARE(DecryptFile(path(u"photo%1.jpg"_qs.arg(i)), key, nullptr, &session), DecryptResult::Unlocked);
    }
    // One derivation opens all four files: they share salt and limits, so one derived key serves
    // them.
    QCOMPARE(*sessionDeriver.calls, 1);
}

void TestProtectedFile::unicodeFormsOfTheKey_data()
{
    QTest::addColumn<QString>("lockedWith");
    QTest::addColumn<bool>("oldWriter"); // a "002" file whose key came from the text exactly as typed
    QTest::addColumn<QString>("typed");
    QTest::addColumn<DecryptResult>("expected");
    QTest::addColumn<int>("derivations"); // locking included, in one session

    // The same text: é as one code point here, and as e plus a combining accent on the next line.
    const QString composed = u"cl\u00e9 \u00e9t\u00e9"_qs;
    const QString decomposed = u"cle\u0301 e\u0301te\u0301"_qs;
    using D = DecryptResult;
    // Locked and read in one session: the key derived for the lock serves both forms.
    QTest::newRow("locked composed, typed decomposed") << composed << false << decomposed << D::Unlocked << 1;
    QTest::newRow("locked decomposed, typed composed") << decomposed << false << composed << D::Unlocked << 1;
    QTest::newRow("locked decomposed, typed decomposed") << decomposed << false << decomposed << D::Unlocked << 1;
    // An old writer's file opens with the text it was locked with: NFC first, then as typed.
    QTest::newRow("old writer, decomposed, typed decomposed") << decomposed << true << decomposed << D::Unlocked << 2;
    // NFC of the typed decomposed text is the composed text the file was locked with, so the first
    // derivation opens it.
    QTest::newRow("old writer, composed, typed decomposed") << composed << true << decomposed << D::Unlocked << 1;
    // The composed text is its own NFC form, so only one key is tried, and it is not the
    // decomposed one the file was locked with.
    QTest::newRow("old writer, decomposed, typed composed") << decomposed << true << composed << D::KeyRefused << 1;
}

// The file routines: new "002" files are locked under the key text's NFC form and
// read with either form of it; files an older writer locked under the text as typed
// still open. The session's keys serve every form without deriving again.
void TestProtectedFile::unicodeFormsOfTheKey()
{
    QFETCH(QString, lockedWith);
    QFETCH(bool, oldWriter);
    QFETCH(QString, typed);
    QFETCH(DecryptResult, expected);
    QFETCH(int, derivations);
    const QByteArray plain = imageBytes(5000, 31);
    const QString file = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    CountingDeriver deriver;
    StrongKeyCache session(deriver);
    if (oldWriter) {
        // Derived outside the session, so every derivation counted is the reading's own.
        QVERIFY(writeFile(file, strongLockedBytes(plain, lockedWith))); // derived outside the session
    } else {
        QVERIFY(writeFile(file, plain));
        QCOMPARE(EncryptFile(file, lockedWith, nullptr, LockOptions::strongJob(&session, kQuickLimits)),
                 EncryptResult::Locked);
    }
    const QByteArray locked = readFile(file);

    FailureReason reason = FailureReason::Other;
    const int shown = DecryptToFile(file, view, typed, &reason, &session);
    // A row that does not unlock expects a refusal, not an error number.
    QCOMPARE(shown, expected == DecryptResult::Unlocked ? kDecryptOk : kDecryptRefused);
    if (shown == kDecryptOk)
        QVERIFY(readFile(view) == plain);
    FileOutcome outcome;
    QCOMPARE(DecryptFile(file, typed, &outcome, &session), expected);
    // A refused unlock leaves the locked bytes.
    QVERIFY(readFile(file) == (expected == DecryptResult::Unlocked ? plain : locked));
    // Counts the derivations of the lock, when the session made it, and of both reads together.
    QCOMPARE(*deriver.calls, derivations);
}

void TestProtectedFile::missingFile()
{
    const QString missing = path(QStringLiteral("missing.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));

    FileOutcome locking;
    FileOutcome unlocking;
    FailureReason decrypting = FailureReason::None;
    FailureReason checking = FailureReason::None;
    // Each of the four routines reports its reason through its own kind of out parameter.
    QCOMPARE(EncryptFile(missing, m_key, &locking), EncryptResult::Failed);
    QCOMPARE(DecryptFile(missing, m_key, &unlocking), DecryptResult::Failed);
    QVERIFY(isErrorNumber(DecryptToFile(missing, view, m_key, &decrypting)));
    QVERIFY(!IsEncryptedFile(missing, &checking));
    for (const FailureReason reason : {locking.reason, unlocking.reason, decrypting, checking})
        QCOMPARE(reason, FailureReason::NotFound);
    // No routine created the file, a view or a temporary.
    QCOMPARE(entriesOf(m_dir->path()), QStringList());
}

void TestProtectedFile::directory()
{
    const QString folder = path(QStringLiteral("folder.jpg"));
    const QString locked = path(QStringLiteral("locked.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(QDir().mkdir(folder));
    // A file inside proves the folder survives with its contents.
    QVERIFY(writeFile(folder + u"/inside.png"_qs, "inside"));
    QVERIFY(writeFile(locked, fixture(QStringLiteral("sample.ascii.locked"))));

    FileOutcome outcome;
    QCOMPARE(EncryptFile(folder, m_key, &outcome), EncryptResult::Failed);
    QCOMPARE(outcome.reason, FailureReason::NotRegularFile);
    QCOMPARE(DecryptFile(folder, m_key), DecryptResult::Failed);
    QVERIFY(isErrorNumber(DecryptToFile(folder, view, m_key)));
    QVERIFY(!IsEncryptedFile(folder));
    // A folder as the target is not replaced either.
    QVERIFY(isErrorNumber(DecryptToFile(locked, folder, m_key)));

    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(entriesOf(folder), QStringList({"inside.png"}));
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"folder.jpg", "locked.jpg"}));
}

void TestProtectedFile::unreadableFile()
{
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    const QByteArray locked = fixture(QStringLiteral("sample.ascii.locked"));
    const QString plainFile = path(QStringLiteral("plain.jpg"));
    const QString lockedFile = path(QStringLiteral("locked.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(plainFile, plain));
    QVERIFY(writeFile(lockedFile, locked));
    // The plain file gets no permissions at all, and the locked one only write permission, so
    // neither can be read.
    QVERIFY(setMode(plainFile, 0));
    QVERIFY(setMode(lockedFile, 0200));
    // If the file opens anyway, this process ignores permissions, and nothing in the test could
    // fail as intended.
    if (QFile probe(lockedFile); probe.open(QIODevice::ReadOnly))
        QSKIP("This user can read files without read permission (root), so none is unreadable here.");

    FileOutcome locking;
    FileOutcome unlocking;
    QCOMPARE(EncryptFile(plainFile, m_key, &locking), EncryptResult::Failed);
    QCOMPARE(DecryptFile(lockedFile, m_key, &unlocking), DecryptResult::Failed);
    QVERIFY(isErrorNumber(DecryptToFile(lockedFile, view, m_key)));
    // A file that cannot be read is not reported as protected.
    QVERIFY(!IsEncryptedFile(lockedFile));
    QCOMPARE(locking.reason, FailureReason::Unreadable);
    QCOMPARE(unlocking.reason, FailureReason::Unreadable);

    // The modes were left as set; they are restored only so the contents can be compared.
    QCOMPARE(modeOf(plainFile), 0);
    QCOMPARE(modeOf(lockedFile), 0200);
    QVERIFY(setMode(plainFile, 0600));
    QVERIFY(setMode(lockedFile, 0600));
    QCOMPARE(readFile(plainFile), plain);
    QCOMPARE(readFile(lockedFile), locked);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"locked.jpg", "plain.jpg"}));
}

void TestProtectedFile::readOnlyFile_data()
{
    QTest::addColumn<QString>("kind"); // plain, compatible or strong
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("wrongKey");
    QTest::newRow("plain, r--r--r--") << "plain" << 0444 << false;
    QTest::newRow("plain, r-xr-xr-x") << "plain" << 0555 << false;
    // Group and others may write, but the owner may not; the owner's bits decide.
    QTest::newRow("plain, r--rw-rw-") << "plain" << 0466 << false;
    QTest::newRow("protected, r--r--r--") << "compatible" << 0444 << false;
    QTest::newRow("protected, r--rw-rw-") << "compatible" << 0466 << false;
    // Told before the key is tried: a wrong key makes no difference.
    QTest::newRow("protected, r--r--r--, wrong key") << "compatible" << 0444 << true;
    QTest::newRow("strong, r--r--r--") << "strong" << 0444 << false;
    QTest::newRow("strong, r--r--r--, wrong key") << "strong" << 0444 << true;
}

// The owner's permission bits decide, even for a user (root) who may write anyway;
// and a file that cannot be unlocked says so before its strong key is derived.
void TestProtectedFile::readOnlyFile()
{
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, wrongKey);
    const QByteArray bytes = kind == u"plain" ? fixture(u"sample.bin"_qs)
        : kind == u"compatible"             ? fixture(u"sample.ascii.locked"_qs)
                                            : testutil::strongLockedBytes(fixture(u"sample.bin"_qs), m_key);
    const QString file = path(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(file, bytes));
    QVERIFY(setMode(file, mode));

    CountingDeriver deriver;
    StrongKeyCache keys(deriver);
    FileOutcome outcome;
    const QString key = wrongKey ? u"not the key"_qs : m_key;
    // Protected kinds are unlocked, plain ones locked: each the change a read-only file forbids.
    if (kind != u"plain")
        QCOMPARE(DecryptFile(file, key, &outcome, &keys), DecryptResult::Failed);
    else
        QCOMPARE(EncryptFile(file, key, &outcome), EncryptResult::Failed);
    QCOMPARE(outcome.reason, FailureReason::ReadOnly);
    // No derivation: the refusal comes before the strong key is derived.
    QCOMPARE(*deriver.calls, 0);
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(modeOf(file), mode);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg"}));
}

void TestProtectedFile::readOnlyTarget()
{
    const QString locked = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(locked, fixture(QStringLiteral("sample.ascii.locked"))));
    QVERIFY(writeFile(view, "the image shown before"));
    QVERIFY(setMode(view, 0444));

    // A view the owner may not write is not replaced.
    QVERIFY(isErrorNumber(DecryptToFile(locked, view, m_key)));
    QCOMPARE(readFile(view), QByteArray("the image shown before"));
    QCOMPARE(modeOf(view), 0444);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));
}

void TestProtectedFile::folderNotWritable()
{
    const QString folder = path(QStringLiteral("shut"));
    const QString file = folder + u"/photo.jpg"_qs;
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFile(file, plain));
    QVERIFY(setMode(folder, 0555));
    // If the folder is still writable after 0555, this user ignores folder permissions.
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
        // Restored before skipping so cleanup can remove the file inside.
        setMode(folder, 0755);
        QSKIP("This user can write to any folder (root).");
    }
    FileOutcome outcome;
    QCOMPARE(EncryptFile(file, m_key, &outcome), EncryptResult::Failed);
    QCOMPARE(outcome.reason, FailureReason::FolderNotWritable);
    // Restored before the checks so the file can be read and the folder removed.
    QVERIFY(setMode(folder, 0755));
    QCOMPARE(readFile(file), plain);
    QCOMPARE(entriesOf(folder), QStringList({"photo.jpg"}));
}

void TestProtectedFile::symbolicLink()
{
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    const QByteArray locked = fixture(QStringLiteral("sample.ascii.locked"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    const QString real = path(QStringLiteral("real/photo.jpg"));
    const QString link = path(QStringLiteral("link.jpg"));
    QVERIFY(writeFile(real, plain));
    // A relative link, resolved from the folder the link is in.
    QVERIFY(::symlink("real/photo.jpg", QFile::encodeName(link).constData()) == 0);

    // The lock replaces the file the link points to and keeps the link itself.
    QCOMPARE(EncryptFile(link, m_key), EncryptResult::Locked);
    QVERIFY(QFileInfo(link).isSymLink());
    // symLinkTarget gives the absolute path of the file the link names.
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(readFile(real), locked);

    QCOMPARE(DecryptFile(link, m_key), DecryptResult::Unlocked);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(real), plain);

    // DecryptToFile replaces what a link as its target points to.
    const QString source = path(QStringLiteral("locked.jpg"));
    const QString viewLink = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(source, locked));
    QVERIFY(writeFile(path(QStringLiteral("real/view")), "the image shown before"));
    QVERIFY(::symlink("real/view", QFile::encodeName(viewLink).constData()) == 0);
    QCOMPARE(DecryptToFile(source, viewLink, m_key), kDecryptOk);
    QVERIFY(QFileInfo(viewLink).isSymLink());
    QCOMPARE(readFile(path(QStringLiteral("real/view"))), plain);

    // No extra name appeared beside the links, and the files they point to were replaced in their
    // own folder.
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"link.jpg", "locked.jpg", "real", "view.tmp"}));
    QCOMPARE(entriesOf(path(QStringLiteral("real"))), QStringList({"photo.jpg", "view"}));
}

void TestProtectedFile::permissionsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("rw-------") << 0600;
    QTest::newRow("rw-r-----") << 0640;
    QTest::newRow("rw----r--") << 0604;
    QTest::newRow("rw-rw-rw-") << 0666;
    QTest::newRow("rwxr-xr-x") << 0755;
}

void TestProtectedFile::permissionsKept()
{
    QFETCH(int, mode);
    const QString file = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, fixture(QStringLiteral("sample.bin"))));
    QVERIFY(setMode(file, mode));
    QVERIFY(writeFile(view, "the image shown before"));
    QVERIFY(setMode(view, mode));

    QCOMPARE(EncryptFile(file, m_key), EncryptResult::Locked);
    QCOMPARE(modeOf(file), mode);
    QCOMPARE(DecryptToFile(file, view, m_key), kDecryptOk);
    QCOMPARE(modeOf(view), mode);
    QCOMPARE(DecryptFile(file, m_key), DecryptResult::Unlocked);
    QCOMPARE(modeOf(file), mode);
}

// Root locking a user's file must not make it root's.
void TestProtectedFile::ownerKept()
{
    if (::geteuid() != 0)
        QSKIP("Only root can give a file to another user.");
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;
    const QString file = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, fixture(QStringLiteral("sample.bin"))));
    QVERIFY(writeFile(view, "the image shown before"));
    QVERIFY(::chown(QFile::encodeName(file).constData(), kUser, kGroup) == 0);
    QVERIFY(::chown(QFile::encodeName(view).constData(), kUser, kGroup) == 0);
    QVERIFY(setMode(file, 0600));
    // stat follows links; a failed call leaves the zeroed struct, giving owner 0.
    const auto ownerOf = [](const QString &p) {
        struct stat st {};
        ::stat(QFile::encodeName(p).constData(), &st);
        return std::pair(st.st_uid, st.st_gid);
    };

    QCOMPARE(EncryptFile(file, m_key), EncryptResult::Locked);
    QCOMPARE(ownerOf(file), std::pair(kUser, kGroup));
    QCOMPARE(modeOf(file), 0600);
    QCOMPARE(DecryptToFile(file, view, m_key), kDecryptOk);
    QCOMPARE(ownerOf(view), std::pair(kUser, kGroup));
    QCOMPARE(DecryptFile(file, m_key), DecryptResult::Unlocked);
    QCOMPARE(ownerOf(file), std::pair(kUser, kGroup));
    QCOMPARE(modeOf(file), 0600);
}

void TestProtectedFile::fullDisk_data()
{
    // A child process may not write files beyond the limit, as on a full disk.
    QTest::addColumn<QString>("routine");
    QTest::addColumn<qint64>("limit");
    // Two stream chunks and 3 bytes, so the image crosses two chunk borders.
    const qint64 n = 2 * kStreamChunkSize + 3; // the image size
    // 100 bytes stops the write inside the 255-byte header.
    QTest::newRow("lock, stops in the header") << u"lock"_qs << qint64(100);
    QTest::newRow("lock, stops in the image") << u"lock"_qs << n / 2;
    // Room for the header and the image but not the trailer byte.
    QTest::newRow("lock, stops before the trailer") << u"lock"_qs << n + kHeaderSize;
    QTest::newRow("unlock, stops in the image") << u"unlock"_qs << n / 2;
    QTest::newRow("unlock, stops before the last byte") << u"unlock"_qs << n - 1;
    QTest::newRow("decrypt-to, stops in the image") << u"decrypt-to"_qs << n / 2;
    QTest::newRow("decrypt-to, stops before the last byte") << u"decrypt-to"_qs << n - 1;
}

void TestProtectedFile::fullDisk()
{
    QFETCH(QString, routine);
    QFETCH(qint64, limit);
    const QByteArray plain = imageBytes(2 * kStreamChunkSize + 3, 11);
    const QByteArray locked = lockedBytes(plain, m_key);
    const QString file = path(QStringLiteral("photo.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    // The lock starts from the plain image; unlock and decrypt-to start from the locked file.
    const QByteArray before = routine == u"lock" ? plain : locked;
    QVERIFY(writeFile(file, before));
    QVERIFY(setMode(file, 0640));
    QVERIFY(writeFile(view, "the image shown before"));

    // 0 for success, 1 for a failure that says the disk is full, 2 for another.
    const auto run = [&] {
        FileOutcome outcome;
        bool done = false;
        if (routine == u"lock")
            done = EncryptFile(file, m_key, &outcome) == EncryptResult::Locked;
        else if (routine == u"unlock")
            done = DecryptFile(file, m_key, &outcome) == DecryptResult::Unlocked;
        else
            done = DecryptToFile(file, view, m_key, &outcome.reason) == kDecryptOk;
        // A failure counts as 1 only when its reason is DiskFull; any other reason is 2.
        return done ? 0 : outcome.reason == FailureReason::DiskFull ? 1 : 2;
    };
    // The child may not write more than limit bytes to a file; the routine must report the disk as
    // full.
    QCOMPARE(runInChild(run, rlim_t(limit)), 1);
    // Nothing of the failed run shows: same bytes, same mode, the view kept, no temporary left.
    QVERIFY(readFile(file) == before);
    QCOMPARE(modeOf(file), 0640);
    QCOMPARE(readFile(view), QByteArray("the image shown before"));
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));

    // With room on the disk the same routine succeeds.
    QCOMPARE(runInChild(run), 0);
    // A "001" lock is deterministic, so the locked file equals lockedBytes exactly.
    QVERIFY(readFile(routine == u"decrypt-to" ? view : file) == (routine == u"lock" ? locked : plain));
}

void TestProtectedFile::hostileFiles_data()
{
    QTest::addColumn<QString>("scenario");
    // lock, unlock, decrypt-to (into view.tmp unless the scenario names the target),
    // decrypt-to-device (into an open file, with an image size limit), is-protected
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QString>("result");
    QTest::addColumn<FailureReason>("reason");
    QTest::addColumn<bool>("otherNamesKeepPlain");
    // The last column is always false for row and always true for strongRow.
    QTest::addColumn<bool>("strong"); // locking in, or reading, the strong format

    using R = FailureReason;
    const auto row = [](const char *scenario, const char *routine, const char *result, R reason,
                        bool otherNames = false) {
        // The strong column is false: these rows lock in, or read, the "001" format.
        QTest::addRow("%s: %s", scenario, routine) << scenario << routine << result << reason << otherNames
                                                   << false;
    };
    const auto strongRow = [](const char *scenario, const char *routine, const char *result, R reason,
                              bool otherNames = false) {
        // The same columns with strong set and "002" in the row name.
        QTest::addRow("002, %s: %s", scenario, routine) << scenario << routine << result << reason << otherNames
                                                        << true;
    };
    // Opened for data, these would block or read forever.
    row("fifo", "lock", "failed", R::NotRegularFile);
    row("fifo", "unlock", "failed", R::NotRegularFile);
    row("fifo", "decrypt-to", "error", R::NotRegularFile);
    row("fifo", "is-protected", "false", R::NotRegularFile);
    row("fifo as the target", "decrypt-to", "error", R::NotRegularFile);
    row("device node", "lock", "failed", R::NotRegularFile);
    row("device node", "is-protected", "false", R::NotRegularFile);
    // The limit applies to the image length (file size - 256), before decrypting.
    row("image one byte over the limit", "decrypt-to-device", "error", R::TooLargeToShow);
    // A limit equal to the image length still shows it.
    row("image at the limit", "decrypt-to-device", "0", R::None);
    // Another program writes to the file while it is being replaced.
    row("appended during the replace", "lock", "failed", R::ChangedMeanwhile);
    row("appended during the replace", "unlock", "failed", R::ChangedMeanwhile);
    row("replaced by another file meanwhile", "lock", "failed", R::ChangedMeanwhile);
    // Every name the file system allows; our temporary names are short.
    row("255-byte name", "lock", "locked", R::None);
    row("255-byte name", "unlock", "unlocked", R::None);
    row("255-byte name", "decrypt-to", "0", R::None);
    // The bytes ff fe: the name Qt lists cannot open the file.
    row("name not valid UTF-8", "lock", "failed", R::NameNotRepresentable);
    row("name not valid UTF-8", "unlock", "failed", R::NameNotRepresentable);
    row("name not valid UTF-8", "decrypt-to", "error", R::NameNotRepresentable);
    row("name not valid UTF-8", "is-protected", "false", R::NameNotRepresentable);
    // The same name as a path text that carries its bytes: a file like any other.
    row("name not valid UTF-8, bytes kept", "lock", "locked", R::None);
    row("name not valid UTF-8, bytes kept", "unlock", "unlocked", R::None);
    row("name not valid UTF-8, bytes kept", "decrypt-to", "0", R::None);
    row("name not valid UTF-8, bytes kept", "is-protected", "true", R::None);
    row("name not valid UTF-8, bytes kept, as the target", "decrypt-to", "0", R::None);
    // Locked all the same, but the other name keeps the plain image.
    row("two hard links", "lock", "locked", R::None, true);
    row("two hard links", "unlock", "unlocked", R::None);
    // Run as root: a link a user planted to another user's file is not followed.
    row("link by another user", "lock", "failed", R::LinkRefused);
    row("link by another user", "unlock", "failed", R::LinkRefused);
    row("link by another user as the target", "decrypt-to", "error", R::LinkRefused);
    row("link by the file's owner", "lock", "locked", R::None);
    // A run killed between naming its temporary file and the rename.
    row("leftover of a killed run", "lock", "locked", R::None);
    row("leftover of a killed run", "unlock", "unlocked", R::None);

    // The same guarantees for the strong format, which goes through the same replace.
    strongRow("fifo", "lock", "failed", R::NotRegularFile);
    strongRow("fifo", "decrypt-to", "error", R::NotRegularFile);
    // The limit applies to the image length the file's length gives, before a key is
    // derived.
    strongRow("image one byte over the limit", "decrypt-to-device", "error", R::TooLargeToShow);
    strongRow("image at the limit", "decrypt-to-device", "0", R::None);
    strongRow("appended during the replace", "lock", "failed", R::ChangedMeanwhile);
    strongRow("appended during the replace", "unlock", "failed", R::ChangedMeanwhile);
    strongRow("replaced by another file meanwhile", "unlock", "failed", R::ChangedMeanwhile);
    strongRow("two hard links", "lock", "locked", R::None, true);
    strongRow("link by another user", "unlock", "failed", R::LinkRefused);
    strongRow("255-byte name", "lock", "locked", R::None);
    strongRow("name not valid UTF-8, bytes kept", "lock", "locked", R::None);
    strongRow("name not valid UTF-8, bytes kept", "unlock", "unlocked", R::None);
}

void TestProtectedFile::hostileFiles()
{
    QFETCH(QString, scenario);
    QFETCH(QString, routine);
    QFETCH(QString, result);
    QFETCH(FailureReason, reason);
    QFETCH(bool, otherNamesKeepPlain);
    QFETCH(bool, strong);

    const bool locking = routine == u"lock";
    const QByteArray plain = imageBytes(3000, 17);
    // The expected locked bytes in the row's format; the strong one's stream header differs from
    // any file a routine writes.
    const QByteArray locked = strong ? strongLockedBytes(plain, m_key) : lockedBytes(plain, m_key);
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);
    const LockOptions options = strong ? LockOptions::strongJob(&keys, kQuickLimits) : LockOptions{};
    const QByteArray before = locking ? plain : locked;
    const QByteArray shownBefore("the image shown before");
    QString file = path(QStringLiteral("photo.jpg")); // the path the routine is given
    QString target = path(QStringLiteral("view.tmp"));
    QByteArray contentPath = QFile::encodeName(file); // the file whose content is checked
    QByteArray expected = before;                     // its content when the routine failed
    QString fifo;
    // The type the path must still have afterwards; the routines must not replace a FIFO or a
    // device node with a regular file.
    mode_t expectedType = S_IFREG;
    // No limit unless an "image" scenario sets one.
    qint64 limit = kNoImageSizeLimit;
    QString otherName;
    // Owner-only permissions; the FIFO is then handed to a FifoUnblocker.
    const auto makeFifo = [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; };
    const auto needRoot = [] { return ::geteuid() == 0; };

    if (scenario == u"fifo") {
        QVERIFY(makeFifo(file));
        fifo = file;
        expectedType = S_IFIFO;
        // A FIFO or device node has no content to compare, so nothing is expected of it.
        expected.clear();
    } else if (scenario == u"fifo as the target") {
        QVERIFY(writeFile(file, before));
        QVERIFY(makeFifo(target));
        fifo = target;
    } else if (scenario == u"device node") {
        if (!needRoot())
            QSKIP("Only root can make a device node.");
        // The node is made at contentPath, which still names the routine's path.
        QVERIFY(::mknod(contentPath.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0); // the null device
        expectedType = S_IFCHR;
        expected.clear();
    } else if (scenario.startsWith(u"image ")) {
        QVERIFY(writeFile(file, locked));
        // One byte below the image length makes the image one byte over the limit.
        limit = scenario.contains(u"over") ? plain.size() - 1 : plain.size();
    } else if (scenario == u"appended during the replace") {
        QVERIFY(writeFile(file, before));
        // The routine must fail and leave the file holding the original bytes plus the 200 records
        // the other process appended.
        expected = before + records(200);
        // The append runs in a child process, as another program's write would.
        setReplaceCheckpoint([file] { QCOMPARE(runInChild([&] { return appendRecords(file, 200) ? 0 : 1; }), 0); });
    } else if (scenario == u"replaced by another file meanwhile") {
        QVERIFY(writeFile(file, before));
        expected = "a newer photo";
        // At the checkpoint a different file is renamed over the path, so the path no longer names
        // the file the routine read.
        setReplaceCheckpoint([this, file] {
            QVERIFY(writeFile(path(QStringLiteral("newer.jpg")), "a newer photo"));
            QVERIFY(::rename(QFile::encodeName(path(QStringLiteral("newer.jpg"))).constData(),
                             QFile::encodeName(file).constData())
                    == 0);
        });
    } else if (scenario == u"255-byte name") {
        // 251 letters and ".jpg" make 255 bytes.
        const QString longName = QString(251, u'a') + u".jpg"_qs;
        if (routine == u"decrypt-to") {
            QVERIFY(writeFile(file, before));
            target = path(longName);
        } else {
            file = path(longName);
            contentPath = QFile::encodeName(file);
            QVERIFY(writeFile(file, before));
        }
    } else if (scenario == u"name not valid UTF-8, bytes kept, as the target") {
        QVERIFY(writeFile(file, before));
        // FileNameText makes a path text that keeps the raw bytes; the check confirms they
        // round-trip.
        target = path(FileNameText("view\xff\xfe.tmp"));
        QVERIFY(FileNameBytes(target).endsWith("/view\xff\xfe.tmp"));
    } else if (scenario.startsWith(u"name not valid UTF-8")) {
        const QByteArray raw("photo\xff\xfe.jpg");
        // isUsableFileName rejects the raw name, so the plain decoded text cannot name it.
        QVERIFY(!isUsableFileName(raw));
        contentPath = QFile::encodeName(m_dir->path()) + '/' + raw;
        // Created by its raw bytes with O_EXCL, so no other file is reused.
        const int fd = ::open(contentPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, before.constData(), size_t(before.size())), ssize_t(before.size()));
        ::close(fd);
        // "bytes kept" rows pass the byte-carrying text; the others pass the lossy decoded name,
        // which must give NameNotRepresentable.
        file = path(scenario.endsWith(u"bytes kept") ? FileNameText(raw) : QFile::decodeName(raw));
    } else if (scenario == u"two hard links") {
        QVERIFY(writeFile(file, before));
        otherName = path(QStringLiteral("other.jpg"));
        // A second name for the same file; it must keep the plain image after a lock.
        QVERIFY(::link(contentPath.constData(), QFile::encodeName(otherName).constData()) == 0);
    } else if (scenario.startsWith(u"link by")) {
        if (!needRoot())
            QSKIP("Only root can make files and links of other users.");
        constexpr uid_t kOwner = 65534;
        constexpr uid_t kPlanter = 65533;
        const bool asTarget = scenario.endsWith(u"as the target");
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
        const QString real = path(asTarget ? u"real/view"_qs : u"real/photo.jpg"_qs);
        const QString link = path(QStringLiteral("link.jpg"));
        QVERIFY(writeFile(real, asTarget ? shownBefore : before));
        QVERIFY(::chown(QFile::encodeName(real).constData(), kOwner, kOwner) == 0);
        QVERIFY(::symlink(asTarget ? "real/view" : "real/photo.jpg", QFile::encodeName(link).constData()) == 0);
        // The link belongs to a second user for "another user" rows and to the owner of the real
        // file otherwise.
        const uid_t linkOwner = scenario.contains(u"another user") ? kPlanter : kOwner;
        QVERIFY(::lchown(QFile::encodeName(link).constData(), linkOwner, linkOwner) == 0);
        contentPath = QFile::encodeName(real);
        if (asTarget) {
            QVERIFY(writeFile(file, before));
            target = link;
            // The real view behind the link must keep what it held.
            expected = shownBefore;
        } else {
            file = link;
        }
    } else if (scenario == u"leftover of a killed run") {
        QVERIFY(writeFile(file, before));
        const auto killedRun = [&] {
            // The checkpoint kills the child in the middle of the replace, leaving its temporary
            // behind.
            setReplaceCheckpoint([] { ::raise(SIGKILL); });
            return locking ? int(EncryptFile(file, m_key)) : int(DecryptFile(file, m_key));
        };
        // -1 stands for the killed child; the routine never returned.
        QCOMPARE(runInChild(killedRun), -1);
        const QList<QByteArray> left = rawEntriesOf(m_dir->path());
        // At least one temporary is left; the listing is printed if none is.
        QVERIFY2(std::any_of(left.begin(), left.end(), [](const QByteArray &n) { return isTemporaryName(n); }),
                 left.join(", ").constData());
        // The kill happened before the rename, so the file is as it was.
        QVERIFY(readFile(file) == before);
    } else {
        QFAIL("unknown scenario");
    }

    QList<QByteArray> entriesBefore = rawEntriesOf(m_dir->path());
    // Temporary names are dropped, so the final comparison also shows leftovers were removed.
    entriesBefore.removeIf([](const QByteArray &name) { return isTemporaryName(name); });

    Outcome got;
    {
        // Made only for FIFO rows; fired() afterwards tells whether it had to act, which the check
        // treats as the routine having waited on the FIFO.
        std::unique_ptr<testutil::FifoUnblocker> unblocker;
        if (!fifo.isEmpty())
            unblocker = std::make_unique<testutil::FifoUnblocker>(fifo);
        // Starts as Other and true, so each field compared must have been set by the routine.
        FileOutcome outcome{FailureReason::Other, true};
        if (routine == u"lock") {
            got.result = word(EncryptFile(file, m_key, &outcome, options));
            got.reason = outcome.reason;
            got.otherNamesKeepPlain = outcome.otherNamesKeepPlain;
        } else if (routine == u"unlock") {
            got.result = word(DecryptFile(file, m_key, &outcome, &keys));
            got.reason = outcome.reason;
            got.otherNamesKeepPlain = outcome.otherNamesKeepPlain;
        } else if (routine == u"decrypt-to") {
            got.result = word(DecryptToFile(file, target, m_key, &got.reason, &keys));
        } else if (routine == u"decrypt-to-device") {
            QTemporaryFile device;
            QVERIFY(device.open());
            QVERIFY(device.write(shownBefore) == shownBefore.size() && device.flush());
            got.result = word(DecryptToFile(file, device, m_key, &got.reason, limit, &keys));
            // On success the device holds the image; otherwise it keeps its bytes.
            QCOMPARE(readFile(device.fileName()), got.result == u"0" ? plain : shownBefore);
        } else {
            got.result = IsEncryptedFile(file, &got.reason) ? u"true"_qs : u"false"_qs;
        }
        QVERIFY2(!unblocker || !unblocker->fired(), "the routine waited on the FIFO");
    }

    QCOMPARE(got.result, result);
    QCOMPARE(got.reason, reason);
    QCOMPARE(got.otherNamesKeepPlain, otherNamesKeepPlain);

    // The file as it was, or holding what the routine made of it (a "002" file has
    // its own random stream header: it must give back the image).
    const bool changed = locking ? result == u"locked" : result == u"unlocked";
    if (changed)
        expected = locking ? locked : plain;
    struct stat info {};
    QVERIFY(::lstat(contentPath.constData(), &info) == 0);
    QCOMPARE(info.st_mode & S_IFMT, expectedType);
    // A strong lock's random stream header rules out a byte comparison, so the file is decrypted.
    if (changed && locking && strong)
        QVERIFY(strongImageOf(readRaw(contentPath), m_key) == plain);
    else if (expectedType == S_IFREG)
        QVERIFY(readRaw(contentPath) == expected);
    // A refusal for size comes before any derivation.
    if (reason == FailureReason::TooLargeToShow)
        QCOMPARE(*deriver.calls, 0);
    // The other hard link keeps the starting bytes even when the locked name changed.
    if (!otherName.isEmpty())
        QVERIFY(readFile(otherName) == before);
    // A successful decrypt-to leaves the target holding the image and adds its name to the
    // listing.
    if (routine == u"decrypt-to" && result == u"0") {
        QVERIFY(readRaw(FileNameBytes(target)) == plain);
        entriesBefore.append(FileNameBytes(QFileInfo(target).fileName()));
        std::sort(entriesBefore.begin(), entriesBefore.end());
    }
    // No temporary file left, and nothing else came or went.
    QCOMPARE(rawEntriesOf(m_dir->path()), entriesBefore);
}

void TestProtectedFile::timesAndAttributesKept_data()
{
    QTest::addColumn<bool>("withAttributes");
    QTest::addColumn<bool>("strong");
    QTest::newRow("modification time") << false << false;
    QTest::newRow("modification time and user attributes") << true << false;
    QTest::newRow("002, modification time and user attributes") << true << true;
}

// Photo tools sort by date and keep tags in extended attributes: a lock and unlock
// must not lose them.
void TestProtectedFile::timesAndAttributesKept()
{
    QFETCH(bool, withAttributes);
    QFETCH(bool, strong);
    // A cache with no counting deriver; only its use by both calls matters here.
    StrongKeyCache keys;
    const LockOptions options = strong ? LockOptions::strongJob(&keys, kQuickLimits) : LockOptions{};
    const QString file = path(QStringLiteral("photo.jpg"));
    const QByteArray name = QFile::encodeName(file);
    QVERIFY(writeFile(file, fixture(QStringLiteral("sample.bin"))));
    if (withAttributes) {
        // Set first as a probe: a file system without user attributes skips the test.
        if (::setxattr(name.constData(), "user.rating", "5", 1, 0) != 0)
            QSKIP("This file system keeps no user extended attributes.");
        QVERIFY(::setxattr(name.constData(), "user.checksum", "abc", 3, 0) == 0);
    }
    // Access time, then modification time to the nanosecond.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    QVERIFY(::utimensat(AT_FDCWD, name.constData(), times, 0) == 0);
    const auto modified = [&] {
        struct stat info {};
        ::stat(name.constData(), &info);
        return std::pair(qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec));
    };
    const auto attribute = [&](const char *key) {
        char value[64] = {};
        const ssize_t n = ::getxattr(name.constData(), key, value, sizeof value);
        return n < 0 ? QByteArray("<none>") : QByteArray(value, n);
    };
    const std::pair<qint64, qint64> mtime(1234567890, 123456789);

    QCOMPARE(EncryptFile(file, m_key, nullptr, options), EncryptResult::Locked);
    QCOMPARE(readFile(file).left(14), strong ? QByteArray("RORUDUVEDA 002") : QByteArray("RORUDUVEDA 001"));
    QCOMPARE(modified(), mtime);
    if (withAttributes) {
        QCOMPARE(attribute("user.rating"), QByteArray("5"));
        QCOMPARE(attribute("user.checksum"), QByteArray("abc"));
    }
    QCOMPARE(DecryptFile(file, m_key, nullptr, &keys), DecryptResult::Unlocked);
    QCOMPARE(modified(), mtime);
    // Only the checksum is checked after the unlock; the rating was checked after the lock.
    if (withAttributes)
        QCOMPARE(attribute("user.checksum"), QByteArray("abc"));
    QCOMPARE(readFile(file), fixture(QStringLiteral("sample.bin")));
}

void TestProtectedFile::lockDropsWhatDescribesThePlainPicture_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<bool>("keptByLock");
    // Where the picture was downloaded from and linked from, what was said and tagged.
    QTest::newRow("origin address") << QByteArray("user.xdg.origin.url") << false;
    QTest::newRow("referrer address") << QByteArray("user.xdg.referrer.url") << false;
    QTest::newRow("comment") << QByteArray("user.xdg.comment") << false;
    QTest::newRow("tags") << QByteArray("user.xdg.tags") << false;
    QTest::newRow("another xdg name") << QByteArray("user.xdg.robots.index") << false;
    // Anything else stays.
    QTest::newRow("another user attribute") << QByteArray("user.other") << true;
    QTest::newRow("a name that only starts like xdg") << QByteArray("user.xdgtags") << true;
    QTest::newRow("xdg in another place") << QByteArray("user.app.xdg.tags") << true;
}

// A lock, in either format and by upgrading, removes the extended attributes that
// tell about the plain picture and keeps the others; an unlock keeps every one.
void TestProtectedFile::lockDropsWhatDescribesThePlainPicture()
{
    QFETCH(QByteArray, attribute);
    QFETCH(bool, keptByLock);
    // The predicate the lock uses must agree with each row.
    QCOMPARE(DescribesPlainPicture(attribute), !keptByLock);
    const QString file = path(QStringLiteral("photo.jpg"));
    const QByteArray name = QFile::encodeName(file);
    const QByteArray value("https://example.org/photo.jpg");
    const auto set = [&](const QByteArray &key) {
        return ::setxattr(name.constData(), key.constData(), value.constData(), size_t(value.size()), 0) == 0;
    };
    const auto has = [&](const QByteArray &key) {
        char got[64] = {};
        const ssize_t n = ::getxattr(name.constData(), key.constData(), got, sizeof got);
        return n >= 0 && QByteArray(got, n) == value;
    };
    StrongKeyCache keys;
    const LockOptions strong = LockOptions::strongJob(&keys, kQuickLimits);

    QVERIFY(writeFile(file, fixture(QStringLiteral("sample.bin"))));
    // An attribute every lock must keep, also used as the probe for attribute support.
    if (!set("user.kept"))
        QSKIP("This file system keeps no user extended attributes.");
    // Both formats in turn on the same file, each locking and then unlocking.
    for (const LockOptions &options : {LockOptions{}, strong}) {
        QVERIFY(set(attribute));
        QCOMPARE(EncryptFile(file, m_key, nullptr, options), EncryptResult::Locked);
        QCOMPARE(has(attribute), keptByLock);
        QVERIFY(has("user.kept"));
        // Set again on the locked file: the unlock keeps it.
        QVERIFY(set(attribute));
        QCOMPARE(DecryptFile(file, m_key, nullptr, &keys), DecryptResult::Unlocked);
        QVERIFY(has(attribute));
        QVERIFY(has("user.kept"));
    }
    // A "001" file carrying them (an older build kept them) loses them when upgraded.
    QCOMPARE(EncryptFile(file, m_key), EncryptResult::Locked);
    QVERIFY(set(attribute));
    // The upgrade drops the attribute just as a fresh lock does.
    QCOMPARE(EncryptFile(file, m_key, nullptr, strong), EncryptResult::Locked);
    QCOMPARE(readFile(file).left(14), QByteArray("RORUDUVEDA 002"));
    QCOMPARE(has(attribute), keptByLock);
    QVERIFY(has("user.kept"));
}

// Leftovers are removed only when the name is ours in every detail and its writer
// is gone; a temporary of a running process, a folder or a lookalike stays.
void TestProtectedFile::onlyOurOwnDeadLeftoversAreRemoved()
{
    const QString file = path(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(file, fixture(QStringLiteral("sample.bin"))));
    // A process id no process has now: a child that has ended and been reaped.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    QVERIFY(gone > 0);
    QVERIFY(waitpid(gone, nullptr, 0) == gone);
    const QByteArray dead = QByteArray::number(qint64(gone));
    // The parent process still runs, so its id marks a live writer.
    const QByteArray alive = QByteArray::number(qint64(::getppid()));

    // The only name of the right form whose writer is gone: the dead id and 12 lowercase hex
    // digits.
    const QByteArray removed = ".murkglass-" + dead + "-0123456789ab";
    const QList<QByteArray> kept = {
        ".murkglass-" + alive + "-0123456789ab", // its writer still runs
        ".murkglass-" + dead + "-0123456789AB",  // not our spelling
        ".murkglass-" + dead + "-0123456789abc", // one digit too many
        ".murkglass-" + dead + "-0123456789ab.jpg",
        ".murkglass-0" + dead + "-0123456789ab",
        "murkglass-" + dead + "-0123456789ab",
        ".murkglass-" + dead + "-fedcba987654", // a folder
        ".murkglass-" + dead + "-00000000000a", // a link
        ".murkglass-" + dead + "-00000000000b", // a second name of another file
    };
    QVERIFY(writeFile(path(QString::fromLatin1(removed)), "plain image of a killed run"));
    // The first six kept names are regular files; the next three are a folder, a link and a second
    // name.
    for (qsizetype i = 0; i < 6; ++i)
        QVERIFY(writeFile(path(QString::fromLatin1(kept[i])), "not ours to remove"));
    QVERIFY(QDir(m_dir->path()).mkdir(QString::fromLatin1(kept[6])));
    QVERIFY(::symlink("photo.jpg", QFile::encodeName(path(QString::fromLatin1(kept[7]))).constData()) == 0);
    QVERIFY(writeFile(path(QStringLiteral("keep.txt")), "kept"));
    QVERIFY(::link(QFile::encodeName(path(QStringLiteral("keep.txt"))).constData(),
                   QFile::encodeName(path(QString::fromLatin1(kept[8]))).constData())
            == 0);
    // The test's own check: the removable name must match the temporary form.
    QVERIFY(isTemporaryName(removed));

    // A lock in this folder also sweeps leftovers in it.
    QCOMPARE(EncryptFile(file, m_key), EncryptResult::Locked);
    QList<QByteArray> expected = kept;
    expected << "keep.txt" << "photo.jpg";
    std::sort(expected.begin(), expected.end());
    // Only the dead run's leftover is gone; every lookalike, keep.txt and the locked photo remain.
    QCOMPARE(rawEntriesOf(m_dir->path()), expected);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestProtectedFile)
#include "tst_protectedfile.moc"
