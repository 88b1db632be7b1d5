// The cipher session and the code page that keys pass through: known answers from
// md5sum, openssl and iconv (tests/data/crypto/make-fixtures.sh), and the properties
// that streaming whole files relies on.

#include "CodePage.h"
#include "KestCrypto.h"
#include "Rc4.h"
#include "core_testutil.h"
#include "modCrypto.h"

#include <QTest>

using namespace coretest;

class TestCipher : public QObject
{
    Q_OBJECT

private slots:
    void codePageMatchesWindows1252();
    void typedTextBecomesCodePageBytes_data();
    void typedTextBecomesCodePageBytes();
    void knownAnswers_data();
    void knownAnswers();
    void stringsRoundTrip_data();
    void stringsRoundTrip();
    void sessionStartsAFreshKeyStreamEachOperation();
    void keyStreamCarriesAcrossChunks();
};

void TestCipher::codePageMatchesWindows1252()
{
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QString text = fromAnsi(everyByte);
    QCOMPARE(text.size(), 256);
    QCOMPARE(toAnsi(text), everyByte);
    QVERIFY(isAnsiRepresentable(text));

    for (int b = 0; b < 0x80; ++b)
        QCOMPARE(text.at(b).unicode(), char16_t(b));
    // The upper half as iconv's table has it; the five bytes it leaves undefined
    // become the C1 control characters of the same value, as the Windows conversion does.
    const QList<QStringList> table = fixtureRows(QStringLiteral("cp1252.txt"));
    QCOMPARE(table.size(), 128);
    for (const QStringList &row : table) {
        const int byte = row.value(0).toInt(nullptr, 16);
        const uint expected = row.value(1) == u"-" ? uint(byte) : row.value(1).toUInt(nullptr, 16);
        QVERIFY2(text.at(byte).unicode() == expected, qPrintable(row.join(u' ')));
    }
}

void TestCipher::typedTextBecomesCodePageBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("representable");

    QTest::newRow("empty") << QString() << QByteArray() << true;
    QTest::newRow("ascii") << u"Murkglass 2024"_qs << QByteArray("Murkglass 2024") << true;
    QTest::newRow("e acute") << u"caf\u00e9"_qs << QByteArray("caf\xe9") << true;
    QTest::newRow("euro sign") << u"\u20acuro"_qs << QByteArray("\x80uro") << true;
    QTest::newRow("upper half") << u"\u00ff\u0178\u00a0"_qs << QByteArray("\xff\x9f\xa0") << true;
    QTest::newRow("undefined byte") << u"\u0081"_qs << QByteArray("\x81") << true;
    QTest::newRow("greek") << u"\u03a9"_qs << QByteArray("?") << false;
    QTest::newRow("no best fit") << u"\u0100x"_qs << QByteArray("?x") << false;
    QTest::newRow("beyond the BMP") << u"a\U0001F600b"_qs << QByteArray("a?b") << false;
    QTest::newRow("latin1 control") << u"\u0080"_qs << QByteArray("?") << false;
}

void TestCipher::typedTextBecomesCodePageBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, representable);
    QCOMPARE(toAnsi(text), bytes);
    QCOMPARE(isAnsiRepresentable(text), representable);
}

void TestCipher::knownAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("rc4KeyHex");
    QTest::addColumn<QByteArray>("ciphertext");

    for (const KeyFixture &key : keyFixtures()) {
        QTest::newRow(qPrintable(key.name))
            << key.typed << key.rc4Key << fixture(u"sample."_qs + key.name + u".rc4"_qs);
    }
}

void TestCipher::knownAnswers()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, rc4KeyHex);
    QFETCH(QByteArray, ciphertext);
    const QByteArray plain = fixture(QStringLiteral("sample.bin"));

    QCOMPARE(Rc4::keyFromPassword(toAnsi(key)).toHex(), rc4KeyHex);
    QCOMPARE(EncryptString(plain, key), ciphertext);
    QCOMPARE(DecryptString(ciphertext, key), plain);

    KestCrypto session;
    session.setPassword(toAnsi(key));
    session.setOutBuffer({});
    session.setInBuffer(plain);
    session.Encrypt();
    QCOMPARE(session.OutBuffer(), ciphertext);
}

void TestCipher::stringsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty") << QByteArray() << u"secret"_qs;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << u"secret"_qs;
    QTest::newRow("high bytes, empty key") << QByteArray("\x80\xff\x00\xe9\x9f\x01\x7f", 7) << QString();
    QTest::newRow("257 bytes, euro key") << randomBytes(257, 1) << u"\u20ac"_qs;
    QTest::newRow("64 KiB + 3, long key") << randomBytes(65539, 2) << u"a long privacy key, \u00e9 and all"_qs;
}

void TestCipher::stringsRoundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, key);
    const QByteArray cipher = EncryptString(data, key);
    QCOMPARE(cipher.size(), data.size());
    if (data.size() > 16)
        QVERIFY(cipher != data);
    QCOMPARE(EncryptString(data, key), cipher);
    QCOMPARE(DecryptString(cipher, key), data);
}

void TestCipher::sessionStartsAFreshKeyStreamEachOperation()
{
    const QByteArray data = randomBytes(1000, 3);
    KestCrypto session;
    session.setPassword(toAnsi(u"caf\u00e9"_qs));
    session.setOutBuffer(QByteArrayLiteral("left over"));
    session.setInBuffer(QByteArray());
    session.Decrypt();
    QCOMPARE(session.OutBuffer(), QByteArray()); // Decrypt clears the last result first

    session.setInBuffer(data);
    session.Encrypt();
    const QByteArray first = session.OutBuffer();
    session.Encrypt();
    QCOMPARE(session.OutBuffer(), first);
    QCOMPARE(session.InBuffer(), data);

    session.setInBuffer(first);
    session.Decrypt();
    QCOMPARE(session.OutBuffer(), data);
}

void TestCipher::keyStreamCarriesAcrossChunks()
{
    const QByteArray key = Rc4::keyFromPassword("chunks");
    const QByteArray plain = randomBytes(100000, 4);
    QByteArray whole = plain;
    Rc4(key).apply(whole.data(), whole.size());

    QByteArray pieces = plain;
    Rc4 rc4(key);
    const qint64 steps[] = {0, 1, 2, 255, 256, 257, 4096, 0, 7};
    qint64 done = 0;
    for (int i = 0; done < pieces.size(); ++i) {
        const qint64 n = std::min<qint64>(steps[i % std::size(steps)], pieces.size() - done);
        rc4.apply(pieces.data() + done, n);
        done += n;
    }
    QCOMPARE(pieces, whole);
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
