// A folder's entries by their raw names, and the path texts that carry a name's
// bytes whatever they are: a name that is not valid text is listed with a path
// text that opens it and a shown form with U+FFFD for the bytes that are not text.

#include "FileAccess.h"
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
    void pathTextsKeepEveryByte_data();
    void pathTextsKeepEveryByte();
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

void tst_FolderEntries::pathTextsKeepEveryByte_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");
    const QString r(QChar::ReplacementCharacter);
    QTest::newRow("ASCII") << QByteArray("photo.jpg") << u"photo.jpg"_qs;
    QTest::newRow("UTF-8 accents and emoji") << QByteArray("f\xc3\xa9te \xf0\x9f\x93\xb7.jpg")
                                             << u"f\u00e9te \U0001F4F7.jpg"_qs;
    // U+10080: its UTF-16 low half is U+DC80, the first escape, yet it is text.
    QTest::newRow("a character whose low surrogate looks like an escape") << QByteArray("\xf0\x90\x82\x80.png")
                                                                           << u"\U00010080.png"_qs;
    QTest::newRow("ff fe") << QByteArray("photo\xff\xfe.jpg") << u"photo"_qs + r + r + u".jpg"_qs;
    QTest::newRow("Latin-1 e acute") << QByteArray("f\xe9te.jpg") << u"f"_qs + r + u"te.jpg"_qs;
    QTest::newRow("UTF-8 cut in the middle") << QByteArray("f\xc3.jpg") << u"f"_qs + r + u".jpg"_qs;
    QTest::newRow("cut at the end") << QByteArray("photo.jpg\xe2\x82") << u"photo.jpg"_qs + r + r;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf.jpg") << u"a"_qs + r + r + u".jpg"_qs;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80.jpg") << r + r + r + u".jpg"_qs;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << r + r + r + r;
    QTest::newRow("a lone continuation byte before text") << QByteArray("\x80\xc3\xa9") << r + u"\u00e9"_qs;
}

// Every byte string makes a path text that leads back to exactly its bytes; a name
// that is text is the text Qt makes of it and encodes as Qt does.
void tst_FolderEntries::pathTextsKeepEveryByte()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    const QString text = FileNameText(raw);
    QCOMPARE(FileNameBytes(text), raw);
    QCOMPARE(ShownFileName(text), shown);
    const bool isText = !shown.contains(QChar(QChar::ReplacementCharacter));
    QCOMPARE(FileNameIsText(text), isText);
    QCOMPARE(FileNameIsText(shown), true);
    if (isText) {
        QCOMPARE(text, QFile::decodeName(raw));
        QCOMPARE(text, shown);
    }
    // Texts from elsewhere, with no escapes, become what Qt makes of them.
    QCOMPARE(FileNameBytes(shown), QFile::encodeName(shown));
    QCOMPARE(FileNameBytes(u"/folder/"_qs + text), "/folder/" + raw);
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
    const auto check = [&](int i, const QByteArray &raw, const QString &display, bool isText, bool isFile) {
        QCOMPARE(entries[i].rawName, raw);
        QCOMPARE(FileNameBytes(entries[i].name), raw);
        QCOMPARE(entries[i].displayName, display);
        QCOMPARE(entries[i].nameIsText, isText);
        QCOMPARE(entries[i].isFile, isFile);
    };
    check(0, ".hidden.png", u".hidden.png"_qs, true, true);
    check(1, "fifo.jpg", u"fifo.jpg"_qs, true, false);
    check(2, "good.jpg", u"good.jpg"_qs, true, true);
    check(3, "link.jpg", u"link.jpg"_qs, true, true);
    check(4, bad, u"photo\ufffd\ufffd.jpg"_qs, false, true);
    check(5, "sub.jpg", u"sub.jpg"_qs, true, false);

    // The path text opens the file; the shown form cannot, and the routines say so.
    FailureReason reason = FailureReason::Other;
    const FileDescriptor opened = openRegularFile(dir.filePath(entries[4].name), &reason);
    QVERIFY(opened);
    char content[5] = {};
    QCOMPARE(::read(opened.get(), content, 5), ssize_t(5));
    QCOMPARE(QByteArray(content, 5), QByteArray("image"));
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
