// The protected file format and the routines that lock, unlock and inspect files:
// byte-exact against files made by openssl (tests/data/crypto/make-fixtures.sh),
// round trips across the streaming chunk size, magic detection, and bad input
// that must leave every file as it was.

#include "core_testutil.h"
#include "modCrypto.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace coretest;

namespace {


// The first size bytes of "murkglass\n" repeated: the images of the large fixtures.
QByteArray pattern(qint64 size)
{
    return QByteArray("murkglass\n").repeated(size / 10 + 1).left(size);
}

// Image bytes that begin with 0x00 and bytes above 127, then random bytes.
QByteArray imageBytes(qint64 size, quint32 seed)
{
    return (QByteArray("\x00\x80\xff\xe9\x9f\x00\x7f", 7) + randomBytes(size, seed)).left(size);
}

QByteArray lockedBytes(const QByteArray &image, const QString &key)
{
    return BuildHeader(key) + EncryptString(image + '\0', key);
}

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// DecryptToFile's results other than success and refusal are error numbers.
bool isErrorNumber(int result)
{
    return result != kDecryptOk && result != kDecryptRefused;
}

} // namespace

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

    void missingFile();
    void directory();
    void unreadableFile();
    void readOnlyFile_data();
    void readOnlyFile();
    void readOnlyTarget();
    void symbolicLink();
    void permissionsKept_data();
    void permissionsKept();
    void ownerKept();
    void fullDisk_data();
    void fullDisk();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    const QString m_key = fixtureKey(QStringLiteral("ascii"));
};

void TestProtectedFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProtectedFile::cleanup()
{
    m_dir.reset();
}

void TestProtectedFile::knownAnswerFiles_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("locked");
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

    QCOMPARE(BuildHeader(key), locked.left(kHeaderSize));
    QVERIFY(!IsInvalidKey(locked.left(kHeaderSize), key));

    QVERIFY(writeFile(image, plain));
    QCOMPARE(EncryptFile(image, key), EncryptResult::Locked);
    QCOMPARE(readFile(image), locked);
    QVERIFY(IsEncryptedFile(image));

    QCOMPARE(DecryptToFile(image, view, key), kDecryptOk);
    QCOMPARE(readFile(view), plain);
    QCOMPARE(readFile(image), locked);

    QCOMPARE(DecryptFile(image, key), DecryptResult::Unlocked);
    QCOMPARE(readFile(image), plain);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));
}

void TestProtectedFile::emptyImage()
{
    const QByteArray locked = fixture(QStringLiteral("empty.ascii.locked"));
    QCOMPARE(locked.size(), 256);
    const QString image = path(QStringLiteral("empty.bmp"));
    const QString view = path(QStringLiteral("view.tmp"));

    QVERIFY(writeFile(image, {}));
    QCOMPARE(EncryptFile(image, m_key), EncryptResult::Locked);
    QCOMPARE(readFile(image), locked);

    QVERIFY(writeFile(view, "an older, longer view"));
    QCOMPARE(DecryptToFile(image, view, m_key), kDecryptOk);
    QCOMPARE(QFileInfo(view).size(), 0);

    QCOMPARE(DecryptFile(image, m_key), DecryptResult::Unlocked);
    QVERIFY(QFileInfo::exists(image));
    QCOMPARE(QFileInfo(image).size(), 0);
}

void TestProtectedFile::largeKnownAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("lockedMd5");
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
    QCOMPARE(locked.size(), size + kFormatOverhead);
    QCOMPARE(md5Hex(locked), lockedMd5);

    QCOMPARE(DecryptFile(image, key), DecryptResult::Unlocked);
    QVERIFY(readFile(image) == plain);
}

void TestProtectedFile::roundTrip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty") << qint64(0) << u"Murkglass 2024"_qs;
    QTest::newRow("1 byte") << qint64(1) << u"caf\u00e9"_qs;
    QTest::newRow("7 bytes") << qint64(7) << u"\u20acuro"_qs;
    QTest::newRow("255 bytes") << qint64(255) << QString();
    QTest::newRow("256 bytes") << qint64(256) << u"Murkglass 2024"_qs;
    QTest::newRow("257 bytes") << qint64(257) << u"caf\u00e9"_qs;
    QTest::newRow("chunk - 1") << kStreamChunkSize - 1 << u"\u20acuro"_qs;
    QTest::newRow("chunk + 1") << kStreamChunkSize + 1 << QString();
    QTest::newRow("3 MiB + 5") << qint64(3 << 20) + 5 << u"a longer privacy key: \u00e9, \u20ac and spaces"_qs;
}

void TestProtectedFile::roundTrip()
{
    QFETCH(qint64, size);
    QFETCH(QString, key);
    const QByteArray plain = imageBytes(size, quint32(size) + 1);
    const QString image = path(QStringLiteral("image.png"));
    const QString view = path(QStringLiteral("view.tmp"));

    QVERIFY(writeFile(image, plain));
    QCOMPARE(EncryptFile(image, key), EncryptResult::Locked);
    const QByteArray locked = readFile(image);
    QCOMPARE(locked.size(), size + 256);
    QCOMPARE(locked.left(14), QByteArray("RORUDUVEDA 001"));
    QCOMPARE(locked.mid(14, 7), EncryptString("SUCCESS", key));
    QCOMPARE(locked.mid(21, 234), QByteArray(234, ' '));
    // Image and trailer byte are one key stream, whatever the chunks were.
    QVERIFY(locked.mid(kHeaderSize) == EncryptString(plain + '\0', key));
    QVERIFY(IsEncryptedFile(image));

    QCOMPARE(EncryptFile(image, u"another key"_qs), EncryptResult::AlreadyProtected);
    QVERIFY(readFile(image) == locked);

    QCOMPARE(DecryptToFile(image, view, key), kDecryptOk);
    QVERIFY(readFile(view) == plain);
    QVERIFY(readFile(image) == locked);

    QCOMPARE(DecryptFile(image, key), DecryptResult::Unlocked);
    QVERIFY(readFile(image) == plain);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"image.png", "view.tmp"}));
}

void TestProtectedFile::magicDetection_data()
{
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("detected");   // within the first 255 bytes
    QTest::addColumn<bool>("lockRefused"); // within the first 257 bytes

    QTest::newRow("upper case at 0") << QByteArray("RORUDUVEDA") << 0 << true << true;
    QTest::newRow("lower case at 0") << QByteArray("roruduveda") << 0 << true << true;
    QTest::newRow("mixed case at 100") << QByteArray("rOrUdUvEdA") << 100 << true << true;
    QTest::newRow("ends at byte 254") << QByteArray("RORUDUVEDA") << 245 << true << true;
    QTest::newRow("ends at byte 255") << QByteArray("Roruduveda") << 246 << false << true;
    QTest::newRow("ends at byte 256") << QByteArray("RORUDUVEDA") << 247 << false << true;
    QTest::newRow("ends at byte 257") << QByteArray("RORUDUVEDA") << 248 << false << false;
}

void TestProtectedFile::magicDetection()
{
    QFETCH(QByteArray, magic);
    QFETCH(int, offset);
    QFETCH(bool, detected);
    QFETCH(bool, lockRefused);
    QByteArray plain = imageBytes(600, 7);
    plain.replace(offset, magic.size(), magic);
    const QString file = path(QStringLiteral("odd.gif"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(writeFile(file, plain));

    QCOMPARE(IsEncryptedFile(file), detected);
    QCOMPARE(DecryptFile(file, m_key), detected ? DecryptResult::KeyRefused : DecryptResult::NotProtected);
    QVERIFY(readFile(file) == plain);
    QCOMPARE(DecryptToFile(file, view, m_key), kDecryptRefused);
    QVERIFY(!QFileInfo::exists(view));

    if (lockRefused) {
        QCOMPARE(EncryptFile(file, m_key), EncryptResult::AlreadyProtected);
        QVERIFY(readFile(file) == plain);
    } else {
        QCOMPARE(EncryptFile(file, m_key), EncryptResult::Locked);
        QCOMPARE(QFileInfo(file).size(), plain.size() + kFormatOverhead);
        QCOMPARE(DecryptFile(file, m_key), DecryptResult::Unlocked);
        QVERIFY(readFile(file) == plain);
    }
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

    QVERIFY(IsInvalidKey(locked.left(kHeaderSize), wrongKey));
    QCOMPARE(DecryptFile(file, wrongKey), DecryptResult::KeyRefused);
    QCOMPARE(DecryptToFile(file, view, wrongKey), kDecryptRefused);
    QVERIFY(!QFileInfo::exists(view));
    QVERIFY(writeFile(view, "the image shown before"));
    QCOMPARE(DecryptToFile(file, view, wrongKey), kDecryptRefused);
    QCOMPARE(readFile(view), QByteArray("the image shown before"));
    QCOMPARE(EncryptFile(file, wrongKey), EncryptResult::AlreadyProtected);
    QCOMPARE(readFile(file), locked);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));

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
    QCOMPARE(readFile(view), fixture(QStringLiteral("sample.bin")));
}

void TestProtectedFile::truncatedProtectedFile_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("255 bytes: no trailer") << 255;
    QTest::newRow("200 bytes") << 200;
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

    QVERIFY(IsEncryptedFile(file));
    QCOMPARE(DecryptFile(file, m_key), DecryptResult::Failed);
    const int result = DecryptToFile(file, view, m_key);
    QVERIFY2(isErrorNumber(result), qPrintable(QString::number(result)));
    QVERIFY(!QFileInfo::exists(view));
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
    QVERIFY(target.write(QByteArray(5000, 'x')) == 5000); // longer than the image: must not survive

    QCOMPARE(DecryptToFile(locked, target, m_key), kDecryptOk);
    QCOMPARE(readFile(target.fileName()), plain);

    QCOMPARE(DecryptToFile(locked, target, u"wrong"_qs), kDecryptRefused);
    QCOMPARE(DecryptToFile(notLocked, target, m_key), kDecryptRefused);
    QVERIFY(isErrorNumber(DecryptToFile(path(QStringLiteral("missing.jpg")), target, m_key)));
    QCOMPARE(readFile(target.fileName()), plain);
}

void TestProtectedFile::missingFile()
{
    const QString missing = path(QStringLiteral("missing.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));

    QCOMPARE(EncryptFile(missing, m_key), EncryptResult::Failed);
    QCOMPARE(DecryptFile(missing, m_key), DecryptResult::Failed);
    QVERIFY(isErrorNumber(DecryptToFile(missing, view, m_key)));
    QVERIFY(!IsEncryptedFile(missing));
    QCOMPARE(entriesOf(m_dir->path()), QStringList());
}

void TestProtectedFile::directory()
{
    const QString folder = path(QStringLiteral("folder.jpg"));
    const QString locked = path(QStringLiteral("locked.jpg"));
    const QString view = path(QStringLiteral("view.tmp"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFile(folder + u"/inside.png"_qs, "inside"));
    QVERIFY(writeFile(locked, fixture(QStringLiteral("sample.ascii.locked"))));

    QCOMPARE(EncryptFile(folder, m_key), EncryptResult::Failed);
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
    QVERIFY(setMode(plainFile, 0));
    QVERIFY(setMode(lockedFile, 0200));
    if (QFile probe(lockedFile); probe.open(QIODevice::ReadOnly))
        QSKIP("This user can read files without read permission (root), so none is unreadable here.");

    QCOMPARE(EncryptFile(plainFile, m_key), EncryptResult::Failed);
    QCOMPARE(DecryptFile(lockedFile, m_key), DecryptResult::Failed);
    QVERIFY(isErrorNumber(DecryptToFile(lockedFile, view, m_key)));
    QVERIFY(!IsEncryptedFile(lockedFile));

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
    QTest::addColumn<bool>("isProtected");
    QTest::addColumn<int>("mode");
    QTest::newRow("plain, r--r--r--") << false << 0444;
    QTest::newRow("plain, r-xr-xr-x") << false << 0555;
    QTest::newRow("plain, r--rw-rw-") << false << 0466;
    QTest::newRow("protected, r--r--r--") << true << 0444;
    QTest::newRow("protected, r--rw-rw-") << true << 0466;
}

// The owner's permission bits decide, even for a user (root) who may write anyway.
void TestProtectedFile::readOnlyFile()
{
    QFETCH(bool, isProtected);
    QFETCH(int, mode);
    const QByteArray bytes = fixture(isProtected ? u"sample.ascii.locked"_qs : u"sample.bin"_qs);
    const QString file = path(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(file, bytes));
    QVERIFY(setMode(file, mode));

    if (isProtected)
        QCOMPARE(DecryptFile(file, m_key), DecryptResult::Failed);
    else
        QCOMPARE(EncryptFile(file, m_key), EncryptResult::Failed);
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

    QVERIFY(isErrorNumber(DecryptToFile(locked, view, m_key)));
    QCOMPARE(readFile(view), QByteArray("the image shown before"));
    QCOMPARE(modeOf(view), 0444);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));
}

void TestProtectedFile::symbolicLink()
{
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));
    const QByteArray locked = fixture(QStringLiteral("sample.ascii.locked"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    const QString real = path(QStringLiteral("real/photo.jpg"));
    const QString link = path(QStringLiteral("link.jpg"));
    QVERIFY(writeFile(real, plain));
    QVERIFY(::symlink("real/photo.jpg", QFile::encodeName(link).constData()) == 0);

    QCOMPARE(EncryptFile(link, m_key), EncryptResult::Locked);
    QVERIFY(QFileInfo(link).isSymLink());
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
    const qint64 n = 2 * kStreamChunkSize + 3; // the image size
    QTest::newRow("lock, stops in the header") << u"lock"_qs << qint64(100);
    QTest::newRow("lock, stops in the image") << u"lock"_qs << n / 2;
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
    const QByteArray before = routine == u"lock" ? plain : locked;
    QVERIFY(writeFile(file, before));
    QVERIFY(setMode(file, 0640));
    QVERIFY(writeFile(view, "the image shown before"));

    const auto run = [&] {
        if (routine == u"lock")
            return EncryptFile(file, m_key) == EncryptResult::Locked ? 0 : 1;
        if (routine == u"unlock")
            return DecryptFile(file, m_key) == DecryptResult::Unlocked ? 0 : 1;
        return DecryptToFile(file, view, m_key) == kDecryptOk ? 0 : 1;
    };
    QCOMPARE(runInChild(run, rlim_t(limit)), 1);
    QVERIFY(readFile(file) == before);
    QCOMPARE(modeOf(file), 0640);
    QCOMPARE(readFile(view), QByteArray("the image shown before"));
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"photo.jpg", "view.tmp"}));

    // With room on the disk the same routine succeeds.
    QCOMPARE(runInChild(run), 0);
    QVERIFY(readFile(routine == u"decrypt-to" ? view : file) == (routine == u"lock" ? locked : plain));
}

QTEST_GUILESS_MAIN(TestProtectedFile)
#include "tst_protectedfile.moc"
