#include "ImageLimits.h"
#include "FailureReasonText.h"
#include "MemoryFolder.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "ViewFile.h"
#include "modCrypto.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using testutil::CountingDeriver;
using testutil::readFile;
using testutil::strongLockedBytes;
using testutil::writeFile;

namespace {

const QString kKey = QStringLiteral("view key");

QByteArray plainBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * 37 + 11) & 0xFF)); // NUL bytes and bytes above 127 included
    return bytes;
}

QString linkTarget(const QString &path)
{
    char buffer[256] = {};
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return n < 0 ? QString() : QString::fromLocal8Bit(buffer, n);
}

using testutil::isInMemory;

// A private folder in memory to serve as the runtime directory; invalid where the
// system has none.
std::unique_ptr<QTemporaryDir> memoryBackedFolder()
{
    const QString folder = testutil::memoryFolderTemplate();
    if (!isInMemory(QFileInfo(folder).path()))
        return std::make_unique<QTemporaryDir>(QStringLiteral("/nonexistent/murkglass-XXXXXX"));
    return std::make_unique<QTemporaryDir>(folder);
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

} // namespace

class tst_ViewFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inMemoryFileIsAnonymousAndPrivate();
    void decryptsAndRefuses_data();
    void decryptsAndRefuses();
    void removeLeavesNoPlainImage_data();
    void removeLeavesNoPlainImage();
    void runtimeFileIsPrivateRegardlessOfUmask();
    void runtimeFileNeverWritesThroughALink_data();
    void runtimeFileNeverWritesThroughALink();
    void leftoverIsRemovedAtStart();
    void noPrivateRuntimeDirectoryIsAnError();
    void runtimeDirectoryOnDiskIsRefused();
    void overSizeProtectedImageIsRefusedUndecrypted_data();
    void overSizeProtectedImageIsRefusedUndecrypted();
    void strongFilesShowAndRefuse();
    void handedOverViewFileGoesWithItsHolder_data();
    void handedOverViewFileGoesWithItsHolder();

private:
    // False when this system cannot make an in-memory file and the test asked for
    // one, or has no memory file system for the runtime directory and the test asked
    // for that.
    bool useRuntimeDirectory(bool yes);

    QTemporaryDir m_work;
    // 0700, as a runtime directory must be, and in memory, as the view file may be
    // nowhere else.
    std::unique_ptr<QTemporaryDir> m_runtimeDir = memoryBackedFolder();
    QTemporaryDir &m_runtime = *m_runtimeDir;
    QString m_plain;
    QString m_protected;
    QString m_strong; // the same image in the strong format
};

void tst_ViewFile::initTestCase()
{
    QVERIFY(m_work.isValid());
    if (!m_runtime.isValid())
        qInfo("No memory file system here: the runtime-directory cases are skipped.");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    m_plain = m_work.filePath(QStringLiteral("plain.jpg"));
    m_protected = m_work.filePath(QStringLiteral("locked.jpg"));
    QVERIFY(writeFile(m_plain, plainBytes()));
    QVERIFY(writeFile(m_protected, plainBytes()));
    QCOMPARE(EncryptFile(m_protected, kKey), EncryptResult::Locked);
    m_strong = m_work.filePath(QStringLiteral("strong.jpg"));
    QVERIFY(writeFile(m_strong, strongLockedBytes(plainBytes(), kKey)));
}

void tst_ViewFile::init()
{
    ViewFile::setInMemoryAllowed(true);
}

void tst_ViewFile::cleanup()
{
    ViewFile::setInMemoryAllowed(true);
    QFile::remove(m_runtime.filePath(QStringLiteral("del.tmp")));
}

bool tst_ViewFile::useRuntimeDirectory(bool yes)
{
    if (yes && !m_runtime.isValid())
        return false;
    ViewFile::setInMemoryAllowed(!yes);
    return ViewFile::isInMemory() == !yes;
}

void tst_ViewFile::inMemoryFileIsAnonymousAndPrivate()
{
    if (!useRuntimeDirectory(false))
        QSKIP("This system cannot make an in-memory file, or has no memory file system");
    const QString path = ViewFile::path();
    QVERIFY2(path.startsWith(QLatin1String("/proc/self/fd/")), qPrintable(path));
    QCOMPARE(ViewFile::path(), path); // one file for the program's life

    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    QVERIFY2(linkTarget(path).startsWith(QLatin1String("/memfd:murkglass-view")), qPrintable(linkTarget(path)));
    QCOMPARE(readFile(path), plainBytes());
    QVERIFY(!QFileInfo::exists(m_runtime.filePath(QStringLiteral("del.tmp"))));
    // Children started later must not inherit it.
    const int fd = path.section(QLatin1Char('/'), -1).toInt();
    QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

void tst_ViewFile::decryptsAndRefuses_data()
{
    QTest::addColumn<bool>("runtimeDirectory");
    QTest::newRow("in memory") << false;
    QTest::newRow("runtime directory") << true;
}

void tst_ViewFile::decryptsAndRefuses()
{
    QFETCH(bool, runtimeDirectory);
    if (!useRuntimeDirectory(runtimeDirectory))
        QSKIP("This system cannot make an in-memory file, or has no memory file system");
    const QString path = ViewFile::path();

    // A refused key on a fresh view file creates nothing.
    QCOMPARE(ViewFile::decryptFrom(m_protected, QStringLiteral("wrong")), -1);
    if (runtimeDirectory)
        QVERIFY(!QFileInfo::exists(path));
    else
        QCOMPARE(QFileInfo(path).size(), 0);

    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    QCOMPARE(readFile(path), plainBytes());
    QCOMPARE(readFile(m_protected).size(), plainBytes().size() + kFormatOverhead); // source only read

    // Neither a wrong key nor a file that is not protected touches the image in it.
    QCOMPARE(ViewFile::decryptFrom(m_protected, QStringLiteral("wrong")), -1);
    QCOMPARE(readFile(path), plainBytes());
    QCOMPARE(ViewFile::decryptFrom(m_plain, kKey), -1);
    QCOMPARE(readFile(path), plainBytes());

    // A missing source is an error number, neither success nor a refused key.
    const int missing = ViewFile::decryptFrom(m_work.filePath(QStringLiteral("gone.jpg")), kKey);
    QVERIFY(missing != 0 && missing != -1);
}

void tst_ViewFile::removeLeavesNoPlainImage_data()
{
    decryptsAndRefuses_data();
}

void tst_ViewFile::removeLeavesNoPlainImage()
{
    QFETCH(bool, runtimeDirectory);
    if (!useRuntimeDirectory(runtimeDirectory))
        QSKIP("This system cannot make an in-memory file, or has no memory file system");
    const QString path = ViewFile::path();
    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    ViewFile::remove();
    if (runtimeDirectory) {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }
    ViewFile::remove(); // a second time is harmless

    // The view file serves the next image as before.
    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    QCOMPARE(readFile(path), plainBytes());
}

void tst_ViewFile::runtimeFileIsPrivateRegardlessOfUmask()
{
    if (!useRuntimeDirectory(true))
        QSKIP("No memory file system for the runtime directory");
    const QString path = ViewFile::path();
    QCOMPARE(path, m_runtime.filePath(QStringLiteral("del.tmp")));

    for (const mode_t mask : {mode_t(0), mode_t(0277)}) {
        const mode_t previous = ::umask(mask);
        const int result = ViewFile::decryptFrom(m_protected, kKey);
        ::umask(previous);
        QCOMPARE(result, 0);
        QCOMPARE(modeOf(path), mode_t(S_IFREG | 0600));
        QCOMPARE(readFile(path), plainBytes());
        ViewFile::remove();
    }
}

void tst_ViewFile::runtimeFileNeverWritesThroughALink_data()
{
    QTest::addColumn<bool>("afterAView");
    QTest::newRow("link planted before the first view") << false;
    QTest::newRow("link planted after a view") << true;
}

void tst_ViewFile::runtimeFileNeverWritesThroughALink()
{
    QFETCH(bool, afterAView);
    if (!useRuntimeDirectory(true))
        QSKIP("No memory file system for the runtime directory");
    const QString path = ViewFile::path();
    if (afterAView)
        QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);

    const QString victim = m_work.filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(victim, "keep me"));
    QFile::remove(path);
    QVERIFY(QFile::link(victim, path));

    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    QCOMPARE(readFile(victim), QByteArray("keep me"));
    QCOMPARE(modeOf(path), mode_t(S_IFREG | 0600));
    QCOMPARE(readFile(path), plainBytes());
}

void tst_ViewFile::leftoverIsRemovedAtStart()
{
    if (!useRuntimeDirectory(true))
        QSKIP("No memory file system for the runtime directory");
    const QString leftover = m_runtime.filePath(QStringLiteral("del.tmp"));
    QVERIFY(writeFile(leftover, "plain image from a crashed run"));
    ViewFile::removeLeftover();
    QVERIFY(!QFileInfo::exists(leftover));

    // Also when the program itself uses the in-memory file.
    if (!useRuntimeDirectory(false))
        QSKIP("This system cannot make an in-memory file, or has no memory file system");
    QVERIFY(writeFile(leftover, "plain image from a crashed run"));
    ViewFile::removeLeftover();
    QVERIFY(!QFileInfo::exists(leftover));
}

void tst_ViewFile::noPrivateRuntimeDirectoryIsAnError()
{
    // A runtime directory in memory that others may enter, and in place of the
    // fallback Qt would choose instead (<temp>/runtime-<user>) a plain file.
    const std::unique_ptr<QTemporaryDir> shared = memoryBackedFolder();
    QTemporaryDir temp;
    if (!shared->isValid())
        QSKIP("No memory file system for the runtime directory");
    QVERIFY(temp.isValid());
    QVERIFY(QFile::setPermissions(shared->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
    const passwd *user = ::getpwuid(::getuid());
    QVERIFY(user);
    QVERIFY(writeFile(temp.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name)), "x"));
    QVERIFY(useRuntimeDirectory(true));
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared->path()));
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const int result = ViewFile::decryptFrom(m_protected, kKey);
    const QString path = ViewFile::path();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);

    QCOMPARE(path, QString());
    QVERIFY2(result != 0 && result != -1, qPrintable(QString::number(result)));
    QVERIFY(QDir(shared->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void tst_ViewFile::runtimeDirectoryOnDiskIsRefused()
{
    // With XDG_RUNTIME_DIR unset Qt makes <temp>/runtime-<user>, here on a disk: the
    // protected image is not shown rather than written there.
    QTemporaryDir disk(QDir::currentPath() + QStringLiteral("/runtime-test-XXXXXX"));
    if (!disk.isValid() || isInMemory(disk.path()))
        QSKIP("No folder on a disk to try");
    ViewFile::setInMemoryAllowed(false);
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(disk.path()));
    FailureReason reason = FailureReason::None;
    const int result = ViewFile::decryptFrom(m_protected, kKey, &reason);
    const QString path = ViewFile::path();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);

    QCOMPARE(reason, FailureReason::NoPlaceInMemory);
    QVERIFY2(result != 0 && result != -1, qPrintable(QString::number(result)));
    QCOMPARE(path, QString());
    QDirIterator written(disk.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QVERIFY2(!written.hasNext(), qPrintable(written.hasNext() ? written.next() : QString()));
}

void tst_ViewFile::overSizeProtectedImageIsRefusedUndecrypted_data()
{
    QTest::addColumn<bool>("runtimeDirectory");
    QTest::addColumn<bool>("strong");
    QTest::newRow("in memory") << false << false;
    QTest::newRow("runtime directory") << true << false;
    QTest::newRow("in memory, 002") << false << true;
}

// A protected file whose image is longer than the image pane reads: refused before
// anything is decrypted, as a plain file of that size is. The file is sparse, so it
// costs no disk space, and its image data reads as zeros.
void tst_ViewFile::overSizeProtectedImageIsRefusedUndecrypted()
{
    QFETCH(bool, runtimeDirectory);
    QFETCH(bool, strong);
    if (!useRuntimeDirectory(runtimeDirectory))
        QSKIP("This system cannot make an in-memory file, or has no memory file system");
    const QString huge = m_work.filePath(QStringLiteral("huge.jpg"));
    // The length of a "002" file: each chunk adds its overhead.
    const qint64 image = kLargestImageBytes + 1;
    const qint64 size = strong ? kHeaderSize + image + kStrongChunkOverhead * (image / kStrongChunkSize + 1)
                               : image + kFormatOverhead;
    QVERIFY(writeFile(huge, strong ? strongLockedBytes({}, kKey).left(kHeaderSize) : BuildHeader(kKey)));
    QVERIFY(QFile::resize(huge, size));
    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    const QString path = ViewFile::path();

    FailureReason reason = FailureReason::None;
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);
    const int result = ViewFile::decryptFrom(huge, kKey, &reason, &keys);
    QCOMPARE(reason, FailureReason::TooLargeToShow);
    QCOMPARE(*deriver.calls, 0); // refused before its key was derived
    QVERIFY2(result != 0 && result != -1, qPrintable(QString::number(result)));
    // The view file was not touched: it still holds the image shown before.
    QCOMPARE(readFile(path), plainBytes());
    QFile::remove(huge);
}

// The view file reads the strong format as well, deriving once for a key cache; a
// file of an unknown version is refused, and nothing of a file that fails
// authentication stays in the view file.
void tst_ViewFile::strongFilesShowAndRefuse()
{
    const QString path = ViewFile::path();
    CountingDeriver deriver;
    StrongKeyCache keys(deriver);
    FailureReason reason = FailureReason::Other;
    QCOMPARE(ViewFile::decryptFrom(m_strong, kKey, &reason, &keys), 0);
    QCOMPARE(reason, FailureReason::None);
    QCOMPARE(readFile(path), plainBytes());
    ViewFile::remove();
    QCOMPARE(ViewFile::decryptFrom(m_strong, kKey, &reason, &keys), 0);
    QCOMPARE(readFile(path), plainBytes());
    QCOMPARE(*deriver.calls, 1);

    QCOMPARE(ViewFile::decryptFrom(m_strong, QStringLiteral("wrong"), &reason, &keys), -1);
    QCOMPARE(reason, FailureReason::KeyRefused);
    QCOMPARE(readFile(path), plainBytes());

    const QByteArray strongBytes = readFile(m_strong);
    QByteArray newer = strongBytes;
    newer.replace(11, 3, "003");
    QByteArray damaged = strongBytes;
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x01);
    const QString other = m_work.filePath(QStringLiteral("other.jpg"));

    QVERIFY(writeFile(other, newer));
    int result = ViewFile::decryptFrom(other, kKey, &reason, &keys);
    QVERIFY2(result != 0 && result != -1, qPrintable(QString::number(result)));
    QCOMPARE(reason, FailureReason::NewerVersion);
    QCOMPARE(readFile(path), plainBytes());

    QVERIFY(writeFile(other, damaged));
    result = ViewFile::decryptFrom(other, kKey, &reason, &keys);
    QVERIFY2(result != 0 && result != -1, qPrintable(QString::number(result)));
    QCOMPARE(reason, FailureReason::Damaged);
    QCOMPARE(readFile(path), QByteArray());
    QCOMPARE(*deriver.calls, 2); // the right key and the wrong one, once each
    QFile::remove(other);
}


void tst_ViewFile::handedOverViewFileGoesWithItsHolder_data()
{
    decryptsAndRefuses_data();
}

void tst_ViewFile::handedOverViewFileGoesWithItsHolder()
{
    QFETCH(bool, runtimeDirectory);
    if (!useRuntimeDirectory(runtimeDirectory))
        QSKIP("This system cannot make an in-memory file, or has no memory file system");
    QCOMPARE(ViewFile::decryptFrom(m_protected, kKey), 0);
    if (runtimeDirectory) {
        // A file with a name is read by its name as before.
        QVERIFY(!ViewFile::takeInMemory());
        QCOMPARE(readFile(ViewFile::path()), plainBytes());
        return;
    }
    // A second way into the same in-memory file, to see what becomes of it.
    const int observer = ::open(QFile::encodeName(ViewFile::path()).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(observer >= 0);
    std::shared_ptr<const QByteArray> taken = ViewFile::takeInMemory();
    QVERIFY(taken);
    QCOMPARE(*taken, plainBytes());

    // The view file is a new, empty one, and the next image decrypted into it leaves
    // the handed-over bytes as they were.
    QCOMPARE(QFileInfo(ViewFile::path()).size(), 0);
    QVERIFY(!ViewFile::takeInMemory());
    QCOMPARE(ViewFile::decryptFrom(m_strong, kKey), 0);
    QCOMPARE(readFile(ViewFile::path()), plainBytes());
    QCOMPARE(*taken, plainBytes());

    // When the holder goes, the handed-over file is emptied.
    struct stat info {};
    QVERIFY(::fstat(observer, &info) == 0 && info.st_size == plainBytes().size());
    taken.reset();
    QVERIFY(::fstat(observer, &info) == 0);
    QCOMPARE(info.st_size, 0);
    ::close(observer);
    ViewFile::remove();
}

QTEST_GUILESS_MAIN(tst_ViewFile)
#include "tst_viewfile.moc"
