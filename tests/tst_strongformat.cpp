// The strong protected format ("002"): round trips across the chunk size, files
// written by the independent Python writer (tests/data/strong/make-fixtures.sh),
// tampering, wrong keys, headers that ask for absurd work, the version choice, the
// key cache that lets a folder job or a session derive once, wiping, and the one-pass
// upgrade of openssl-made "001" files.

#include "StrongFormat.h"
#include "StrongTesting.h"
#include "core_testutil.h"
#include "modCrypto.h"

#include <QBuffer>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace coretest;
using testutil::CountingDeriver;
using testutil::kQuickLimits;

namespace {

// kRecord is the space one full chunk takes in the file: its image bytes plus the per-chunk
// overhead. The record offsets below step by it from the end of the header.
constexpr qint64 kChunk = kStrongChunkSize;
constexpr qint64 kRecord = kChunk + kStrongChunkOverhead;

// Wraps StrongEncryptStream over in-memory buffers. The status is optional, so rows that only need
// the bytes can leave it out. The result is whatever reached the output buffer, which the
// wiped-key checks expect to be empty.
QByteArray encrypted(const QByteArray &plain, const StrongKey &key, StrongStatus *status = nullptr)
{
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const StrongStatus result = StrongEncryptStream(in, plain.size(), out, key);
    if (status)
        *status = result;
    return out.data();
}

// Pairs the decryption status with the sink's bytes, so a test can check both how a failing read
// ended and what it had already emitted.
struct Decrypted {
    StrongStatus status;
    QByteArray image; // everything written to the sink, also on failure
};

// Takes the caller's key cache, so a test can share it across readings and count derivations
// through a CountingDeriver.
Decrypted decrypted(const QByteArray &file, const QString &text, StrongKeyCache &cache)
{
    QBuffer in;
    in.setData(file);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const StrongStatus status = StrongDecryptStream(in, out, text, cache);
    return {status, out.data()};
}

// A fresh default cache on every call, so each reading derives its key anew and shares no key with
// other calls.
Decrypted decrypted(const QByteArray &file, const QString &text)
{
    StrongKeyCache cache;
    return decrypted(file, text, cache);
}

// Four fixed bytes go ahead of the seeded random bytes: a zero byte and bytes above 0x7f. Even
// one- to four-byte images therefore hold such values. left(size) trims the surplus four, and size
// 0 gives an empty image.
QByteArray imageBytes(qint64 size, quint32 seed)
{
    return (QByteArray("\x00\x80\xff\xe9", 4) + randomBytes(size, seed)).left(size);
}

// Every file ends in a final chunk, shorter than kChunk and possibly empty, so the chunk count is
// image / kChunk + 1. For 0 bytes that is one empty chunk. For exactly kChunk it is one full chunk
// plus an empty final one. For 3 * kChunk + 5 it is four overheads.
qint64 strongFileSize(qint64 image)
{
    return kHeaderSize + image + kStrongChunkOverhead * (image / kChunk + 1);
}

// The first size bytes of sample.bin repeated: the images of the Python-made files.
QByteArray repeatedSample(qint64 size)
{
    // size / sample.size() + 1 copies always reach at least size bytes; left(size) cuts off the
    // surplus.
    const QByteArray sample = fixture(QStringLiteral("sample.bin"));
    return sample.repeated(size / sample.size() + 1).left(size);
}

QString strongFixturePath(const QString &name)
{
    // Fixtures lie under the strong folder of the test data directory.
    return QStringLiteral(MURKGLASS_TEST_DATA "/strong/") + name;
}

// Takes the bytes by value, so the caller's file stays whole and each row differs from it in the
// lowest bit of one byte only.
QByteArray flipped(QByteArray bytes, qint64 offset)
{
    bytes[offset] = char(bytes[offset] ^ 0x01);
    return bytes;
}

// The index-th full chunk record, counted from the end of the header. Near the end, mid returns
// fewer bytes, since the final chunk is shorter.
QByteArray record(const QByteArray &file, int index)
{
    return file.mid(kHeaderSize + index * kRecord, kRecord);
}

// Overwrites an eight-byte little-endian header field in a copy and leaves every other byte as the
// writer made it.
QByteArray withField64(QByteArray bytes, int offset, quint64 value)
{
    qToLittleEndian<quint64>(value, bytes.data() + offset);
    return bytes;
}

// The same for a four-byte field such as the chunk size.
QByteArray withField32(QByteArray bytes, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
    return bytes;
}

// The known-answer example of docs/strong-format.md, made by the independent Python
// writer: each "name: value" line of its block, lines of one name joined.
QHash<QString, QString> docExample()
{
    // A missing page stops the whole run with qFatal rather than failing one check, since the
    // known-answer test has nothing to compare without it.
    QFile page(QStringLiteral(MURKGLASS_TEST_DATA "/../../docs/strong-format.md"));
    if (!page.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(page.fileName()));
    const QStringList lines = QString::fromUtf8(page.readAll()).split(u'\n');
    QHash<QString, QString> values;
    // Without the heading, i starts at the end, no line is read and the hash stays empty. The
    // caller's check for a non-empty key and image then fails.
    const qsizetype heading = lines.indexOf(u"## Known-answer example"_qs);
    qsizetype i = heading < 0 ? lines.size() : heading;
    // Skips to the opening fence after the heading. The loop below starts on the line after that
    // fence and stops at the closing one.
    while (i < lines.size() && !lines[i].startsWith(u"```"))
        ++i;
    for (++i; i < lines.size() && !lines[i].startsWith(u"```"); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        QString &value = values[lines[i].left(colon)];
        // The text after the first colon is appended to what that name already holds, then
        // simplified. So "file: 01 02" followed by "file: 03" gives "01 02 03" with single spaces.
        value = (value + u' ' + lines[i].mid(colon + 1)).simplified();
    }
    return values;
}

QByteArray hexBytes(const QString &spaced)
{
    // fromHex skips characters that are not hex digits, so the page's spaced values convert
    // directly; a name the page lacks gives an empty array.
    return QByteArray::fromHex(spaced.toLatin1());
}

// Header offsets, each the end of the field before it: 14 bytes of magic and version, a four-byte
// chunk size, eight-byte ops and memory limits, 16 bytes of salt, 24 of stream header and 32 of
// key check. From kFillField to the header's end the writer puts spaces.
constexpr int kChunkField = 14, kOpsField = 18, kMemField = 26, kSaltField = 34, kStreamHeaderField = 50,
              kKeyCheckField = 74, kFillField = 106;

} // namespace

class TestStrongFormat : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in declaration order, and each _data slot supplies the rows for the
    // slot of the same name without the suffix.
    void roundTrip_data();
    void roundTrip();
    void knownAnswerExample();
    void filesOfTheIndependentWriter_data();
    void filesOfTheIndependentWriter();
    void tampering_data();
    void tampering();
    void wrongKey_data();
    void wrongKey();
    void absurdLimitsAreNeverObeyed_data();
    void absurdLimitsAreNeverObeyed();
    void versionChoice_data();
    void versionChoice();
    void versionOfAFileThatCannotBeRead_data();
    void versionOfAFileThatCannotBeRead();
    void unicodeFormsOfTheKey_data();
    void unicodeFormsOfTheKey();
    void folderJobAndSessionDeriveOnce();
    void wipedKeysOpenNothing();
    void cacheDropsTheOldestKey();
    void upgradeOfCompatibleFiles_data();
    void upgradeOfCompatibleFiles();
    void inputAndOutputFailures();
};

// Sizes around the chunk size decide how many full chunks a file gets and how big its final one
// is. Each row also uses another key, among them an empty one and texts beyond Latin-1.
void TestStrongFormat::roundTrip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("key");
    QTest::newRow("empty") << qint64(0) << u"Murkglass 2024"_qs;
    QTest::newRow("1 byte") << qint64(1) << u"caf\u00e9"_qs;
    QTest::newRow("chunk - 1") << kChunk - 1 << u"\u65e5\u672c \U0001F512"_qs;
    QTest::newRow("chunk") << kChunk << QString();
    QTest::newRow("chunk + 1") << kChunk + 1 << u"\u20acuro"_qs;
    QTest::newRow("2 chunks") << 2 * kChunk << u"a longer privacy key with spaces"_qs;
    QTest::newRow("5 chunks + 7") << 5 * kChunk + 7 << u"caf\u00e9"_qs;
}

void TestStrongFormat::roundTrip()
{
    QFETCH(qint64, size);
    QFETCH(QString, key);
    // The seed follows the size, so every row gets its own image bytes.
    const QByteArray plain = imageBytes(size, quint32(size) + 3);
    const StrongKey strongKey = DeriveStrongKey(key, NewStrongKdfParams(kQuickLimits));
    QVERIFY(!strongKey.isCleared());

    StrongStatus status;
    const QByteArray file = encrypted(plain, strongKey, &status);
    QCOMPARE(status, StrongStatus::Ok);
    // For chunk + 1 this is the header, kChunk + 1 image bytes and two overheads: one full chunk
    // and a final one of a single byte.
    QCOMPARE(file.size(), strongFileSize(size));
    QCOMPARE(file.left(14), QByteArray("RORUDUVEDA 002"));
    // Header fields are little-endian. The chunk size and both limits must be what the writer was
    // given, and the salt must be the one the key was derived with.
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + kChunkField), kStrongChunkSize);
    QCOMPARE(qFromLittleEndian<quint64>(file.constData() + kOpsField), kQuickLimits.opsLimit);
    QCOMPARE(qFromLittleEndian<quint64>(file.constData() + kMemField), kQuickLimits.memLimit);
    QCOMPARE(file.mid(kSaltField, kStrongSaltSize), strongKey.params().salt);
    QCOMPARE(file.mid(kFillField, kHeaderSize - kFillField), QByteArray(kHeaderSize - kFillField, ' '));
    QCOMPARE(ProtectedVersionOf(file.left(kHeaderSize)), ProtectedVersion::Strong);
    // The image length from the file's length, before anything is decrypted; -1 for
    // lengths no writer makes: the header alone, a stop at a chunk border.
    StrongHeader header;
    QCOMPARE(ParseStrongHeader(file.left(kHeaderSize), &header), StrongStatus::Ok);
    // For 2 * kChunk, the real length holds three overheads. A length ending right after the
    // second full record has no final chunk, and -1 marks it as no writer's output.
    QCOMPARE(StrongImageSize(header, file.size()), size);
    QCOMPARE(StrongImageSize(header, kHeaderSize), qint64(-1));
    // Below one chunk there is no full-chunk border past the header to test, so the row skips that
    // check.
    if (size >= kChunk)
        QCOMPARE(StrongImageSize(header, kHeaderSize + size / kChunk * kRecord), qint64(-1));
    // The compatible format's checks see a protected file and refuse the key.
    QVERIFY(IsInvalidKey(file.left(kHeaderSize), key));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(path, file));
    // IsEncryptedFile reads the start of the file on disk and must count the strong format as
    // protected too.
    QVERIFY(IsEncryptedFile(path));

    const Decrypted back = decrypted(file, key);
    QCOMPARE(back.status, StrongStatus::Ok);
    QVERIFY(back.image == plain);

    // Every file gets its own stream header, so no key stream is used twice.
    const QByteArray again = encrypted(plain, strongKey);
    // The same key means the same salt and limits, so the first kStreamHeaderField bytes match.
    // Only the stream header and everything after it differ.
    QCOMPARE(again.left(kStreamHeaderField), file.left(kStreamHeaderField));
    QVERIFY(again.mid(kStreamHeaderField, kStrongStreamHeaderSize)
            != file.mid(kStreamHeaderField, kStrongStreamHeaderSize));
    QVERIFY(again.mid(kHeaderSize) != file.mid(kHeaderSize));
}

// The page's example: the program derives the same keys from the key typed out of
// NFC and decrypts the file, in memory and through the file routines.
void TestStrongFormat::knownAnswerExample()
{
    // The page gives every value as spaced hex, except the limits and chunk size, which are
    // decimal. The typed key is the UTF-8 of a text that is not in NFC, as checked below.
    const QHash<QString, QString> example = docExample();
    const QString typed = QString::fromUtf8(hexBytes(example.value(u"key as typed"_qs)));
    const QByteArray file = hexBytes(example.value(u"file"_qs));
    const QByteArray image = hexBytes(example.value(u"image"_qs));
    const StrongKdfParams params{hexBytes(example.value(u"salt"_qs)),
                                 {example.value(u"opslimit"_qs).toULongLong(),
                                  example.value(u"memlimit"_qs).toULongLong()}};
    QVERIFY(!typed.isEmpty() && !image.isEmpty());
    // A single overhead: the example's image fits in its final chunk.
    QCOMPARE(file.size(), kHeaderSize + image.size() + kStrongChunkOverhead);

    // StrongKeyText is the NFC form the key is derived from, and its UTF-8 must equal the page's
    // "key in NFC" bytes.
    QCOMPARE(StrongKeyText(typed).toUtf8(), hexBytes(example.value(u"key in NFC"_qs)));
    QVERIFY(StrongKeyText(typed) != typed);
    const StrongKey key = DeriveStrongKey(StrongKeyText(typed), params);
    QVERIFY(!key.isCleared());
    // toHex(' ') writes the bytes spaced like the page, so derived keys compare as text.
    const auto bytesOf = [](const unsigned char *data, int size) {
        return QByteArray(reinterpret_cast<const char *>(data), size).toHex(' ');
    };
    QCOMPARE(bytesOf(key.streamKey(), StrongKey::kStreamKeySize), example.value(u"stream key"_qs).toLatin1());
    QCOMPARE(bytesOf(key.keyCheck(), StrongKey::kKeyCheckSize), example.value(u"key check"_qs).toLatin1());

    StrongHeader header;
    QCOMPARE(ParseStrongHeader(file.left(kHeaderSize), &header), StrongStatus::Ok);
    QCOMPARE(header.kdf, params);
    QCOMPARE(header.chunkSize, example.value(u"chunk size"_qs).toUInt());
    QVERIFY(StrongKeyOpens(header, key));
    // The typed text, not its NFC form, goes to the decryption, which must normalize on its own.
    const Decrypted back = decrypted(file, typed);
    QCOMPARE(back.status, StrongStatus::Ok);
    QCOMPARE(back.image, image);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString locked = dir.filePath(u"example.png"_qs);
    QVERIFY(writeFile(locked, file));
    // DecryptToFile writes the image to a separate file and leaves the locked one as it was.
    // DecryptFile below replaces the locked file's content with the image.
    QCOMPARE(DecryptToFile(locked, dir.filePath(u"view.tmp"_qs), typed), kDecryptOk);
    QCOMPARE(readFile(dir.filePath(u"view.tmp"_qs)), image);
    QCOMPARE(DecryptFile(locked, StrongKeyText(typed)), DecryptResult::Unlocked);
    QCOMPARE(readFile(locked), image);
}

void TestStrongFormat::filesOfTheIndependentWriter_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<StrongLimits>("limits");
    QTest::addColumn<quint32>("chunkSize");
    // fixtures.txt has one tab-separated line per file: name, key, image size, ops limit, memory
    // limit and chunk size. Empty lines are skipped. A missing column reads as an empty value and
    // therefore as zero.
    QFile table(strongFixturePath(QStringLiteral("fixtures.txt")));
    QVERIFY(table.open(QIODevice::ReadOnly));
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QStringList row = QString::fromUtf8(line).split(u'\t');
        QFile file(strongFixturePath(row.value(0)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(row.value(0)))
            << file.readAll() << row.value(1) << repeatedSample(row.value(2).toLongLong())
            << StrongLimits{row.value(3).toULongLong(), row.value(4).toULongLong()} << quint32(row.value(5).toUInt());
    }
}

void TestStrongFormat::filesOfTheIndependentWriter()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QByteArray, image);
    QFETCH(StrongLimits, limits);
    QFETCH(quint32, chunkSize);

    StrongHeader header;
    QCOMPARE(ParseStrongHeader(file.left(kHeaderSize), &header), StrongStatus::Ok);
    QCOMPARE(header.kdf.limits, limits);
    QCOMPARE(header.chunkSize, chunkSize);
    const Decrypted back = decrypted(file, key);
    QCOMPARE(back.status, StrongStatus::Ok);
    QCOMPARE(back.image, image);
    // One appended character makes another key, which must be refused rather than read as damage.
    QCOMPARE(decrypted(file, key + u'x').status, StrongStatus::KeyRefused);
}

void TestStrongFormat::tampering_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StrongStatus>("expected");
    QTest::addColumn<qint64>("emitted"); // plain bytes of the chunks before the damage

    // Three full chunks and a final one of 5 bytes.
    const StrongKey key = DeriveStrongKey(u"tamper"_qs, NewStrongKdfParams(kQuickLimits));
    // The same size and seed as tampering() uses, so that slot can rebuild the expected image:
    // three full chunks and a final one of 5 bytes.
    const QByteArray file = encrypted(imageBytes(3 * kChunk + 5, 11), key);
    QCOMPARE(file.size(), strongFileSize(3 * kChunk + 5));
    // last is where the final five-byte chunk's record starts, after the three full records.
    const qint64 last = kHeaderSize + 3 * kRecord;

    // emitted counts the image bytes of chunks that authenticated before the damage. It is zero
    // for any header change, kChunk when the second record fails, and 3 * kChunk when only the
    // final chunk fails or is missing.
    QTest::newRow("header: magic") << flipped(file, 0) << StrongStatus::Damaged << qint64(0);
    QTest::newRow("header: chunk size") << flipped(file, kChunkField) << StrongStatus::Damaged << qint64(0);
    QTest::newRow("header: stream header") << flipped(file, kStreamHeaderField + 5) << StrongStatus::Damaged
                                           << qint64(0);
    QTest::newRow("header: fill") << flipped(file, 200) << StrongStatus::Damaged << qint64(0);
    QTest::newRow("header: last byte") << flipped(file, kHeaderSize - 1) << StrongStatus::Damaged << qint64(0);
    // A changed salt or key check cannot be told from a wrong key.
    QTest::newRow("header: salt") << flipped(file, kSaltField + 3) << StrongStatus::KeyRefused << qint64(0);
    QTest::newRow("header: key check") << flipped(file, kKeyCheckField) << StrongStatus::KeyRefused << qint64(0);
    QTest::newRow("first chunk") << flipped(file, kHeaderSize + 100) << StrongStatus::Damaged << qint64(0);
    // The second record's first byte is changed, so the first chunk is written out and the second
    // fails.
    QTest::newRow("second chunk's tag") << flipped(file, kHeaderSize + kRecord) << StrongStatus::Damaged << kChunk;
    QTest::newRow("last chunk") << flipped(file, file.size() - 3) << StrongStatus::Damaged << 3 * kChunk;
    QTest::newRow("cut to the header") << file.left(kHeaderSize) << StrongStatus::Damaged << qint64(0);
    // Three full chunks authenticate, but a file may not end at a chunk border, and here the final
    // chunk is missing.
    QTest::newRow("cut at a chunk border") << file.left(last) << StrongStatus::Damaged << 3 * kChunk;
    QTest::newRow("cut at the first border") << file.left(kHeaderSize + kRecord) << StrongStatus::Damaged << kChunk;
    QTest::newRow("cut inside the last chunk") << file.left(file.size() - 1) << StrongStatus::Damaged << 3 * kChunk;
    // Extra bytes after the final chunk make it fail as well, yet the three full chunks before it
    // have already gone out.
    QTest::newRow("appended byte") << file + 'x' << StrongStatus::Damaged << 3 * kChunk;
    QTest::newRow("appended chunk") << file + record(file, 0) << StrongStatus::Damaged << 3 * kChunk;
    // Records 0 and 2, then the final one: the first passes, and the third chunk standing in the
    // second place fails.
    QTest::newRow("chunk dropped") << file.left(kHeaderSize + kRecord) + file.mid(kHeaderSize + 2 * kRecord)
                                   << StrongStatus::Damaged << kChunk;
    QTest::newRow("chunks 2 and 3 swapped")
        << file.left(kHeaderSize + kRecord) + record(file, 2) + record(file, 1) + file.mid(last)
        << StrongStatus::Damaged << kChunk;
    // With the first two swapped, the very first record is out of place, so nothing is emitted.
    QTest::newRow("chunks 1 and 2 swapped")
        << file.left(kHeaderSize) + record(file, 1) + record(file, 0) + file.mid(kHeaderSize + 2 * kRecord)
        << StrongStatus::Damaged << qint64(0);
    // Another file's chunk under the same key and salt: its stream header differs.
    const QByteArray other = encrypted(imageBytes(3 * kChunk + 5, 11), key);
    QTest::newRow("chunk of another file")
        << file.left(kHeaderSize + kRecord) + record(other, 1) + file.mid(kHeaderSize + 2 * kRecord)
        << StrongStatus::Damaged << kChunk;
}

void TestStrongFormat::tampering()
{
    QFETCH(QByteArray, file);
    QFETCH(StrongStatus, expected);
    QFETCH(qint64, emitted);
    // Rebuilt from size 3 * kChunk + 5 and seed 11 as in the rows, so the emitted prefix can be
    // compared byte for byte.
    const QByteArray image = imageBytes(3 * kChunk + 5, 11);

    const Decrypted back = decrypted(file, u"tamper"_qs);
    QCOMPARE(back.status, expected);
    // Only chunks that authenticated reach the sink, and the caller throws them away.
    QCOMPARE(back.image.size(), emitted);
    QVERIFY(back.image == image.left(emitted));
}

void TestStrongFormat::wrongKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("tried");
    // Each row's tried text is already its own NFC form, so the reader derives only once for it.
    // This is why wrongKey expects two derivations in all.
    QTest::newRow("other text") << u"Murkglass 2024"_qs << u"Murkglass 2025"_qs;
    QTest::newRow("letter case") << u"Murkglass"_qs << u"murkglass"_qs;
    QTest::newRow("empty") << u"secret"_qs << QString();
    // An old writer derived from the decomposed text as typed; typed composed now, its
    // NFC form is the same composed text, so nothing else is tried.
    QTest::newRow("decomposed by an old writer, typed composed") << u"cafe\u0301"_qs << u"caf\u00e9"_qs;
    // A character the compatible format's code page lacks still counts.
    QTest::newRow("outside the code page") << u"\u65e5\u672c"_qs << u"??"_qs;
}

void TestStrongFormat::wrongKey()
{
    QFETCH(QString, key);
    QFETCH(QString, tried);
    const QByteArray file =
        encrypted(imageBytes(kChunk + 9, 5), DeriveStrongKey(key, NewStrongKdfParams(kQuickLimits)));

    // A counting deriver shows how many keys were derived across both readings through the shared
    // cache.
    CountingDeriver deriver;
    StrongKeyCache cache(deriver);
    const Decrypted refused = decrypted(file, tried, cache);
    QCOMPARE(refused.status, StrongStatus::KeyRefused);
    QVERIFY(refused.image.isEmpty());
    QCOMPARE(decrypted(file, key, cache).status, StrongStatus::Ok);
    // One derivation for the refused text and one for the right key. The cache keeps keys per
    // text, so the refused key never stands in for the other.
    QCOMPARE(*deriver.calls, 2);
}

void TestStrongFormat::absurdLimitsAreNeverObeyed_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StrongStatus>("expected");
    QTest::addColumn<int>("derivations");

    // Each row below changes one header field of this 1000-byte file and leaves every other byte
    // as written.
    const StrongKey key = DeriveStrongKey(u"limits"_qs, NewStrongKdfParams(kQuickLimits));
    const QByteArray file = encrypted(imageBytes(1000, 2), key);
    const auto ops = [&](quint64 v) { return withField64(file, kOpsField, v); };
    const auto mem = [&](quint64 v) { return withField64(file, kMemField, v); };

    // derivations 0 means the limits are refused before any key is derived, so a header cannot
    // make a reader do that work.
    QTest::newRow("64 GiB of memory") << mem(quint64(64) << 30) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("1 GiB + 1 KiB") << mem((quint64(1) << 30) + 1024) << StrongStatus::LimitsRefused << 0;
    // The largest multiple of 1024 that fits in 64 bits, so only the size is at fault, not the
    // whole-KiB rule.
    QTest::newRow("all of memory") << mem(~quint64(0) & ~quint64(1023)) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("no memory") << mem(0) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("not whole KiB") << mem((64 << 10) + 1) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("2^40 passes") << ops(quint64(1) << 40) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("17 passes") << ops(17) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("no passes") << ops(0) << StrongStatus::LimitsRefused << 0;
    // Both fields changed together: 16 passes, with the memory at exactly 1 GiB.
    QTest::newRow("16 passes over 1 GiB")
        << withField64(ops(16), kMemField, quint64(1) << 30) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("chunk of 0") << withField32(file, kChunkField, 0) << StrongStatus::LimitsRefused << 0;
    QTest::newRow("chunk of 1 GiB") << withField32(file, kChunkField, 1u << 30) << StrongStatus::LimitsRefused << 0;
    // Changed but acceptable: derived under the new limits, which gives another key.
    QTest::newRow("2 passes instead of 1") << ops(2) << StrongStatus::KeyRefused << 1;
}

void TestStrongFormat::absurdLimitsAreNeverObeyed()
{
    QFETCH(QByteArray, file);
    QFETCH(StrongStatus, expected);
    QFETCH(int, derivations);
    CountingDeriver deriver;
    StrongKeyCache cache(deriver);
    const Decrypted result = decrypted(file, u"limits"_qs, cache);
    QCOMPARE(result.status, expected);
    QVERIFY(result.image.isEmpty());
    QCOMPARE(*deriver.calls, derivations);
    // failureReasonOf reports refused limits as damage; only a refused key is reported as
    // KeyRefused.
    QCOMPARE(failureReasonOf(result.status), expected == StrongStatus::KeyRefused ? FailureReason::KeyRefused
                                                                                  : FailureReason::Damaged);
}

void TestStrongFormat::versionChoice_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<ProtectedVersion>("expected");
    // 241 spaces after the 14-byte magic and version make a 255-byte prefix.
    const QByteArray fill(241, ' ');
    // BuildHeader makes a compatible-format header for the given key.
    QTest::newRow("compatible header") << BuildHeader(u"key"_qs) << ProtectedVersion::Compatible;
    QTest::newRow("strong") << QByteArray("RORUDUVEDA 002") + fill << ProtectedVersion::Strong;
    // The magic with a version this code does not know gives Unknown, which is reported as a newer
    // version rather than damage.
    QTest::newRow("003") << QByteArray("RORUDUVEDA 003") + fill << ProtectedVersion::Unknown;
    QTest::newRow("999") << QByteArray("RORUDUVEDA 999") + fill << ProtectedVersion::Unknown;
    QTest::newRow("letters") << QByteArray("RORUDUVEDA abc") + fill << ProtectedVersion::Unknown;
    QTest::newRow("plain") << QByteArray("\x89PNG\r\n\x1a\n") + fill << ProtectedVersion::NotProtected;
    QTest::newRow("empty") << QByteArray() << ProtectedVersion::NotProtected;
    // Files the compatible rules took for protected stay theirs, whatever follows.
    QTest::newRow("magic further in") << QByteArray("xRORUDUVEDA 002") + fill << ProtectedVersion::Compatible;
    QTest::newRow("lower case") << QByteArray("roruduveda 002") + fill << ProtectedVersion::Compatible;
    QTest::newRow("no space") << QByteArray("RORUDUVEDA_002") + fill << ProtectedVersion::Compatible;
    QTest::newRow("cut inside the version") << QByteArray("RORUDUVEDA 00") << ProtectedVersion::Compatible;
    // The magic starts at byte 250 and ends past byte 255, outside the look taken at the start, so
    // the prefix counts as plain.
    QTest::newRow("magic after 255 bytes") << QByteArray(250, 'x') + "RORUDUVEDA 002" << ProtectedVersion::NotProtected;
}

void TestStrongFormat::versionChoice()
{
    QFETCH(QByteArray, prefix);
    QFETCH(ProtectedVersion, expected);
    QCOMPARE(ProtectedVersionOf(prefix), expected);
    // Only Unknown maps to the NewerVersion reason.
    QCOMPARE(failureReasonOf(expected) == FailureReason::NewerVersion, expected == ProtectedVersion::Unknown);

    // A file that holds these bytes is told apart the same way, from the same look at its start.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(path, prefix));
    // reason starts at Other, so the comparison below proves the call sets None for a readable
    // file.
    FailureReason reason = FailureReason::Other;
    QCOMPARE(ProtectedFileVersion(path, &reason), expected);
    QCOMPARE(reason, FailureReason::None);
    QCOMPARE(IsEncryptedFile(path), expected != ProtectedVersion::NotProtected);
}

void TestStrongFormat::versionOfAFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<FailureReason>("reason");
    QTest::newRow("missing") << "missing" << FailureReason::NotFound;
    QTest::newRow("a folder") << "folder" << FailureReason::NotRegularFile;
    // Never opened for data: a FIFO would keep the reader waiting for a writer.
    QTest::newRow("a FIFO named like an image") << "fifo" << FailureReason::NotRegularFile;
}

void TestStrongFormat::versionOfAFileThatCannotBeRead()
{
    QFETCH(QString, kind);
    QFETCH(FailureReason, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    // Makes the kind of entry each row asks for. For "missing" nothing is made, so the path does
    // not exist.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Starts at None, so the call must write the row's reason itself.
    FailureReason got = FailureReason::None;
    QCOMPARE(ProtectedFileVersion(path, &got), ProtectedVersion::NotProtected);
    QCOMPARE(got, reason);
}

// A folder job takes one salt and derives once; every file still gets its own stream
// header. A session that then browses those files derives once as well.
void TestStrongFormat::unicodeFormsOfTheKey_data()
{
    QTest::addColumn<QString>("lockedWith");
    QTest::addColumn<bool>("oldWriter"); // derived from the text exactly as typed, not from its NFC form
    QTest::addColumn<QString>("typed");
    QTest::addColumn<StrongStatus>("expected");
    QTest::addColumn<int>("derivations");

    // The three texts differ only in how the accented letters are written, and the checks below
    // prove each normalizes to the composed form.
    const QString composed = u"Caf\u00e9 cr\u00e8me"_qs;
    const QString decomposed = u"Cafe\u0301 cre\u0300me"_qs;
    const QString mixed = u"Caf\u00e9 cre\u0300me"_qs;
    QVERIFY(composed.normalized(QString::NormalizationForm_C) == composed);
    QVERIFY(decomposed.normalized(QString::NormalizationForm_C) == composed);
    QVERIFY(mixed.normalized(QString::NormalizationForm_C) == composed);
    using S = StrongStatus;
    const auto row = [](const char *name, const QString &lockedWith, bool oldWriter, const QString &typed, S status,
                        int derivations) {
        QTest::newRow(name) << lockedWith << oldWriter << typed << status << derivations;
    };
    // derivations counts the texts tried. It is 1 when the NFC form opens the file or when the
    // typed text is already in NFC. It is 2 when the NFC form fails and the typed text differs
    // from it.
    row("composed typed, composed locked", composed, false, composed, S::Ok, 1);
    row("decomposed typed, composed locked", composed, false, decomposed, S::Ok, 1);
    row("composed typed, decomposed locked", decomposed, false, composed, S::Ok, 1);
    row("mixed typed, decomposed locked", decomposed, false, mixed, S::Ok, 1);
    // Files of an old writer: found by the text as typed, after the NFC form failed.
    row("decomposed typed, decomposed locked by an old writer", decomposed, true, decomposed, S::Ok, 2);
    row("mixed typed, mixed locked by an old writer", mixed, true, mixed, S::Ok, 2);
    // The old writer's composed text equals the NFC form of the decomposed typing, so the first
    // try opens the file.
    row("decomposed typed, composed locked by an old writer", composed, true, decomposed, S::Ok, 1);
    // Typed another way than the old writer's text: neither form is that text.
    row("composed typed, decomposed locked by an old writer", decomposed, true, composed, S::KeyRefused, 1);
    // Two tries, composed then decomposed, and neither is the mixed text the file was derived
    // from.
    row("decomposed typed, mixed locked by an old writer", mixed, true, decomposed, S::KeyRefused, 2);
    // The typed text is decomposed, so both its NFC form and the text itself are tried, and both
    // fail.
    row("another key, decomposed", composed, false, u"Cafe\u0301 noir"_qs, S::KeyRefused, 2);
}

// New files derive their key from the NFC form of the text; a reader tries that form
// first and the text as typed second, so files of an older writer, which derived from
// the text as typed, still open with it.
void TestStrongFormat::unicodeFormsOfTheKey()
{
    QFETCH(QString, lockedWith);
    QFETCH(bool, oldWriter);
    QFETCH(QString, typed);
    QFETCH(StrongStatus, expected);
    QFETCH(int, derivations);
    const QByteArray image = imageBytes(kChunk + 3, 8);
    const StrongKdfParams params = NewStrongKdfParams(kQuickLimits);
    // An old writer derives from the text unchanged; the current one derives from StrongKeyText,
    // its NFC form.
    const QByteArray file =
        encrypted(image, DeriveStrongKey(oldWriter ? lockedWith : StrongKeyText(lockedWith), params));

    CountingDeriver deriver;
    StrongKeyCache session(deriver);
    const Decrypted back = decrypted(file, typed, session);
    QCOMPARE(back.status, expected);
    QCOMPARE(*deriver.calls, derivations);
    StrongHeader header;
    QCOMPARE(ParseStrongHeader(file.left(kHeaderSize), &header), StrongStatus::Ok);
    if (expected != StrongStatus::Ok) {
        QVERIFY(back.image.isEmpty());
        // After a refusal, the key the cache holds for the typed text does not open this header.
        QVERIFY(!StrongKeyOpens(header, session.cached(typed, params)));
        return;
    }
    QVERIFY(back.image == image);
    // The session finds the key that opened the file for the text as typed, without
    // deriving, whichever form it was derived from; so does a second reading.
    QVERIFY(StrongKeyOpens(header, session.cached(typed, params)));
    QCOMPARE(decrypted(file, typed, session).status, StrongStatus::Ok);
    // The count stays where the first reading left it, so the second reading used the cached key.
    QCOMPARE(*deriver.calls, derivations);
}

void TestStrongFormat::folderJobAndSessionDeriveOnce()
{
    const QString key = u"folder key \u00e9"_qs;
    CountingDeriver jobDeriver;
    // One job cache with one set of params, so all four files share a salt and a single
    // derivation.
    StrongKeyCache job(jobDeriver);
    const StrongKdfParams jobParams = NewStrongKdfParams(kQuickLimits);
    QList<QByteArray> images, files;
    for (int i = 0; i < 4; ++i) {
        // Sizes 1000, 1000 + kChunk and so on, so the files have from one to four chunks.
        images.append(imageBytes(1000 + i * kChunk, quint32(i)));
        files.append(encrypted(images.last(), job.keyFor(key, jobParams)));
    }
    QCOMPARE(*jobDeriver.calls, 1);
    for (int i = 1; i < files.size(); ++i) {
        QCOMPARE(files[i].mid(kSaltField, kStrongSaltSize), files[0].mid(kSaltField, kStrongSaltSize));
        QVERIFY(files[i].mid(kStreamHeaderField, kStrongStreamHeaderSize)
                != files[0].mid(kStreamHeaderField, kStrongStreamHeaderSize));
    }

    CountingDeriver sessionDeriver;
    StrongKeyCache session(sessionDeriver);
    // Two rounds over the four files cost one derivation, since the salt and text are the same for
    // all of them.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < files.size(); ++i) {
            const Decrypted back = decrypted(files[i], key, session);
            QCOMPARE(back.status, StrongStatus::Ok);
            QVERIFY(back.image == images[i]);
        }
    }
    QCOMPARE(*sessionDeriver.calls, 1);
    QCOMPARE(session.size(), 1);

    // Another text or another salt is a derivation of its own, once.
    QCOMPARE(decrypted(files[0], u"other"_qs, session).status, StrongStatus::KeyRefused);
    QCOMPARE(decrypted(files[1], u"other"_qs, session).status, StrongStatus::KeyRefused);
    QCOMPARE(*sessionDeriver.calls, 2);
    // New params bring a new salt, so the same text needs a third derivation. The cache then holds
    // three keys: the text and "other" under the job's salt, and the text under the new salt.
    const QByteArray ownSalt = encrypted(images[0], DeriveStrongKey(key, NewStrongKdfParams(kQuickLimits)));
    QCOMPARE(decrypted(ownSalt, key, session).status, StrongStatus::Ok);
    QCOMPARE(*sessionDeriver.calls, 3);
    QCOMPARE(session.size(), 3);
}

void TestStrongFormat::wipedKeysOpenNothing()
{
    CountingDeriver deriver;
    StrongKeyCache session(deriver);
    const StrongKdfParams params = NewStrongKdfParams(kQuickLimits);
    // held is a copy handed out by the cache, and it still encrypts and opens until the cache is
    // cleared.
    const StrongKey held = session.keyFor(u"session"_qs, params);
    QVERIFY(!held.isCleared());
    const QByteArray file = encrypted(imageBytes(5000, 1), held);
    StrongHeader header;
    QCOMPARE(ParseStrongHeader(file.left(kHeaderSize), &header), StrongStatus::Ok);
    QVERIFY(StrongKeyOpens(header, held));

    // Ending the session wipes the keys it handed out, copies included.
    session.clear();
    QCOMPARE(session.size(), 0);
    QVERIFY(held.isCleared());
    QVERIFY(held.streamKey() == nullptr);
    QVERIFY(!StrongKeyOpens(header, held));
    StrongStatus status;
    QVERIFY(encrypted(imageBytes(10, 1), held, &status).isEmpty());
    QCOMPARE(status, StrongStatus::NoKey);
    // This decrypt overload takes a parsed header and a key and reads the input from just after
    // the header, hence the seek.
    QBuffer in;
    in.setData(file);
    in.open(QIODevice::ReadOnly);
    in.seek(kHeaderSize);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QCOMPARE(StrongDecryptStream(in, header, out, held), StrongStatus::NoKey);
    QVERIFY(out.data().isEmpty());

    // The next use derives anew.
    QCOMPARE(decrypted(file, u"session"_qs, session).status, StrongStatus::Ok);
    QCOMPARE(*deriver.calls, 2);

    // The locked buffer itself.
    SecretBytes text = SecretBytes::fromText(u"caf\u00e9"_qs);
    // fromText holds the UTF-8 form: "café" is five bytes, with é taking two.
    QCOMPARE(text.size(), 5);
    QVERIFY(text.equals(SecretBytes::fromText(u"caf\u00e9"_qs)));
    QVERIFY(!text.equals(SecretBytes::fromText(u"cafe"_qs)));
    text.wipe();
    QVERIFY(text.isNull());
    QCOMPARE(text.size(), 0);
    // A wiped buffer equals nothing, not even the text it held.
    QVERIFY(!text.equals(SecretBytes::fromText(u"caf\u00e9"_qs)));
}

void TestStrongFormat::cacheDropsTheOldestKey()
{
    CountingDeriver deriver;
    // A capacity of two keys.
    StrongKeyCache cache(deriver, 2);
    const StrongKdfParams params = NewStrongKdfParams(kQuickLimits);
    // Trace: "one" and "two" derive (1, 2). "one" is then found and becomes the most recent.
    // "three" derives (3) and drops "two", the least recently used.
    const StrongKey first = cache.keyFor(u"one"_qs, params);
    cache.keyFor(u"two"_qs, params);
    cache.keyFor(u"one"_qs, params); // now the most recent
    cache.keyFor(u"three"_qs, params);
    QCOMPARE(cache.size(), 2);
    QCOMPARE(*deriver.calls, 3);
    // Dropped from the cache, but not wiped under a holder that still uses it.
    QVERIFY(!first.isCleared());
    // "one" was kept, so no derivation runs; "two" was dropped and costs the fourth.
    cache.keyFor(u"one"_qs, params);
    QCOMPARE(*deriver.calls, 3);
    cache.keyFor(u"two"_qs, params);
    QCOMPARE(*deriver.calls, 4);
}

void TestStrongFormat::upgradeOfCompatibleFiles_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("locked");
    QTest::addColumn<StrongStatus>("expected");
    // One row per key fixture, each the sample image locked with that key, all expected to
    // upgrade.
    for (const KeyFixture &key : keyFixtures()) {
        QTest::newRow(qPrintable(key.name)) << key.typed << fixture(u"sample."_qs + key.name + u".locked"_qs)
                                            << StrongStatus::Ok;
    }
    const QString ascii = fixtureKey(u"ascii"_qs);
    QTest::newRow("empty image") << ascii << fixture(u"empty.ascii.locked"_qs) << StrongStatus::Ok;
    // The trailer byte is a zero byte encrypted after the image.
    const auto trailerFlipped = [](QByteArray bytes) {
        // Flips the top bit of the last byte, the encrypted trailer, so it no longer decrypts to
        // zero.
        bytes.back() = char(bytes.back() ^ 0x80);
        return bytes;
    };
    QTest::newRow("trailer byte changed") << ascii << trailerFlipped(fixture(u"sample.ascii.locked"_qs))
                                          << StrongStatus::Damaged;
    QTest::newRow("empty image, trailer byte changed") << ascii << trailerFlipped(fixture(u"empty.ascii.locked"_qs))
                                                       << StrongStatus::Damaged;
}

// "001" files made by openssl become "002" in one pass and give back the same image;
// one whose trailer byte does not decrypt to zero is damaged, found before the final
// chunk is written.
void TestStrongFormat::upgradeOfCompatibleFiles()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, locked);
    QFETCH(StrongStatus, expected);
    // A file exactly kFormatOverhead long holds an empty image; every other fixture holds
    // sample.bin.
    const QByteArray plain = locked.size() == kFormatOverhead ? QByteArray() : fixture(u"sample.bin"_qs);
    // The compatible format's key check must accept the key first, so a failure below comes from
    // the trailer.
    QVERIFY(!IsInvalidKey(locked.left(kHeaderSize), key));

    QBuffer in;
    in.setData(locked);
    in.open(QIODevice::ReadOnly);
    // The upgrade reads from the current position, which must be just past the compatible header.
    QVERIFY(in.seek(kHeaderSize));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const StrongKey strongKey = DeriveStrongKey(key, NewStrongKdfParams(kQuickLimits));
    // The image length passed in is the file length less the compatible format's overhead.
    QCOMPARE(StrongUpgradeStream(in, locked.size() - kFormatOverhead, key, out, strongKey), expected);
    const QByteArray upgraded = out.data();
    if (expected != StrongStatus::Ok) {
        // The image fits in the final chunk, so no chunk went out: nothing was sealed.
        QVERIFY(upgraded.size() <= kHeaderSize);
        return;
    }
    // The upgraded bytes must now start with a strong header.
    QCOMPARE(ProtectedVersionOf(upgraded), ProtectedVersion::Strong);
    QCOMPARE(upgraded.size(), strongFileSize(plain.size()));
    const Decrypted back = decrypted(upgraded, key);
    QCOMPARE(back.status, StrongStatus::Ok);
    QCOMPARE(back.image, plain);
}

void TestStrongFormat::inputAndOutputFailures()
{
    const StrongKey key = DeriveStrongKey(u"io"_qs, NewStrongKdfParams(kQuickLimits));
    const QByteArray plain = imageBytes(kChunk + 10, 4);

    // The input ends before the size given.
    QBuffer shortIn;
    shortIn.setData(plain);
    shortIn.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // One byte more than the buffer holds is announced, so the read runs short.
    QCOMPARE(StrongEncryptStream(shortIn, plain.size() + 1, out, key), StrongStatus::ReadFailed);
    QBuffer shortLocked;
    // A compatible header and 10 bytes, but the call below announces 11.
    shortLocked.setData(BuildHeader(u"io"_qs) + QByteArray(10, 'x'));
    shortLocked.open(QIODevice::ReadOnly);
    shortLocked.seek(kHeaderSize);
    QCOMPARE(StrongUpgradeStream(shortLocked, 11, u"io"_qs, out, key), StrongStatus::ReadFailed);

    // The output takes nothing.
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Two ReadOnly warnings are expected from the writes to readOnly below, and QtTest fails the
    // test if an expected message never comes.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QCOMPARE(StrongEncryptStream(in, plain.size(), readOnly, key), StrongStatus::WriteFailed);
    QBuffer file;
    file.setData(encrypted(plain, key));
    file.open(QIODevice::ReadOnly);
    StrongKeyCache cache;
    // The file is intact; only the sink refuses, which gives WriteFailed rather than Damaged.
    QCOMPARE(StrongDecryptStream(file, readOnly, u"io"_qs, cache), StrongStatus::WriteFailed);

    // A key whose derivation could not run opens and encrypts nothing.
    const StrongKey badSalt = DeriveStrongKey(u"io"_qs, {QByteArray(8, 'x'), kQuickLimits});
    QVERIFY(badSalt.isCleared());
    // Limits of one pass and 1 KiB of memory also give a cleared key instead of a usable one.
    QVERIFY(DeriveStrongKey(u"io"_qs, {QByteArray(kStrongSaltSize, 'x'), {1, 1 << 10}}).isCleared());
}

// Builds main with a QCoreApplication and no GUI, and runs the slots.
QTEST_GUILESS_MAIN(TestStrongFormat)
#include "tst_strongformat.moc"
