// A folder's entries by their raw names: a name that is not valid text is listed
// as unusable, with a readable form, so the program can name the problem.

#include "FileNames.h"
#include "FolderEntries.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::writeFile;

namespace {

bool makeRawFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "image", 5) == 5;
    ::close(fd);
    return written;
}

} // namespace

class tst_FolderEntries : public QObject
{
    Q_OBJECT

private slots:
    void usableNames_data();
    void usableNames();
    void listsRawNames();
};

void tst_FolderEntries::usableNames_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("usable");
    QTest::newRow("ASCII") << QByteArray("photo.jpg") << true;
    QTest::newRow("UTF-8 accents and emoji") << QByteArray("f\xc3\xa9te \xf0\x9f\x93\xb7.jpg") << true;
    QTest::newRow("ff fe") << QByteArray("photo\xff\xfe.jpg") << false;
    QTest::newRow("Latin-1 e acute") << QByteArray("f\xe9te.jpg") << false;
    QTest::newRow("UTF-8 cut in the middle") << QByteArray("f\xc3.jpg") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf.jpg") << false;
}

void tst_FolderEntries::usableNames()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, usable);
    QCOMPARE(isUsableFileName(raw), usable);
}

void tst_FolderEntries::listsRawNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray bad("photo\xff\xfe.jpg");
    QVERIFY(makeRawFile(folder + '/' + bad));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("good.jpg")), "image"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral(".hidden.png")), "image"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.jpg")));
    QVERIFY(::symlink("good.jpg", (folder + "/link.jpg").constData()) == 0);
    QVERIFY(::mkfifo((folder + "/fifo.jpg").constData(), 0600) == 0);

    QList<FolderEntry> entries = ListFolderEntries(dir.path());
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.rawName < b.rawName; });
    QCOMPARE(entries.size(), 6);
    const auto check = [&](int i, const QByteArray &raw, const QString &display, bool usable, bool isFile) {
        QCOMPARE(entries[i].rawName, raw);
        QCOMPARE(entries[i].displayName, display);
        QCOMPARE(entries[i].usable, usable);
        QCOMPARE(entries[i].isFile, isFile);
    };
    check(0, ".hidden.png", u".hidden.png"_qs, true, true);
    check(1, "fifo.jpg", u"fifo.jpg"_qs, true, false);
    check(2, "good.jpg", u"good.jpg"_qs, true, true);
    check(3, "link.jpg", u"link.jpg"_qs, true, true);
    check(4, bad, u"photo\ufffd\ufffd.jpg"_qs, false, true);
    check(5, "sub.jpg", u"sub.jpg"_qs, true, false);

    // The readable form cannot open the file, and the routines say so.
    const QString mangled = dir.filePath(entries[4].displayName);
    QVERIFY(!QFile::exists(mangled));
    QVERIFY(nameLostInDecoding(mangled));
    QVERIFY(!nameLostInDecoding(dir.filePath(QStringLiteral("good.jpg"))));
    QVERIFY(!nameLostInDecoding(dir.filePath(u"gone\ufffd.jpg"_qs)));

    ::unlink((folder + '/' + bad).constData());
    QVERIFY(ListFolderEntries(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

QTEST_GUILESS_MAIN(tst_FolderEntries)
#include "tst_folderentries.moc"
