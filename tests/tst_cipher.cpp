// The cipher session and the code page that keys pass through: known answers from
// md5sum, openssl and iconv (tests/data/crypto/make-fixtures.sh) and from RFC 1321,
// the properties that streaming whole files relies on, and the wiping of key
// material after use.

#include "CodePage.h"
#include "KestCrypto.h"
#include "Md5.h"
#include "Rc4.h"
#include "SecretBytes.h"
#include "core_testutil.h"
#include "modCrypto.h"

#include <QTest>

#include <algorithm>
#include <new>

using namespace coretest;

class TestCipher : public QObject
{
    Q_OBJECT

private slots:
    void codePageMatchesWindows1252();
    void typedTextBecomesCodePageBytes_data();
    void typedTextBecomesCodePageBytes();
    void md5KnownAnswers_data();
    void md5KnownAnswers();
    void knownAnswers_data();
    void knownAnswers();
    void stringsRoundTrip_data();
    void stringsRoundTrip();
    void sessionStartsAFreshKeyStreamEachOperation();
    void keyStreamCarriesAcrossChunks();
    void keyMaterialIsWipedAfterUse();
};

// Decodes all 256 byte values and requires one character per byte and an exact re-encode, so the
// code page maps bytes to characters one to one; then the lower half must be identity and the
// upper half must match the fixture table.
void TestCipher::codePageMatchesWindows1252()
{
    // Byte b sits at index b, so text.at(b) is the character that byte b decodes to.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QString text = fromAnsi(everyByte);
    QCOMPARE(text.size(), 256);
    QCOMPARE(toAnsi(text), everyByte);
    QVERIFY(isAnsiRepresentable(text));

    // Below 0x80 each byte decodes to the same code unit, e.g. 0x41 to U+0041.
    for (int b = 0; b < 0x80; ++b)
        QCOMPARE(text.at(b).unicode(), char16_t(b));
    // The upper half as iconv's table has it; the five bytes it leaves undefined
    // become the C1 control characters of the same value, as the Windows conversion does.
    const QList<QStringList> table = fixtureRows(QStringLiteral("cp1252.txt"));
    QCOMPARE(table.size(), 128);
    for (const QStringList &row : table) {
        const int byte = row.value(0).toInt(nullptr, 16);
        // A "-" in the second column means the expected character has the byte's own value, e.g. a
        // "-" row for 0x81 expects U+0081; any other entry is parsed as hex.
        const uint expected = row.value(1) == u"-" ? uint(byte) : row.value(1).toUInt(nullptr, 16);
        // The joined row goes into the failure message so a mismatch names its fixture line.
        QVERIFY2(text.at(byte).unicode() == expected, qPrintable(row.join(u' ')));
    }
}

void TestCipher::typedTextBecomesCodePageBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("representable");

    // Empty text gives empty bytes and still counts as representable.
    QTest::newRow("empty") << QString() << QByteArray() << true;
    QTest::newRow("ascii") << u"Murkglass 2024"_qs << QByteArray("Murkglass 2024") << true;
    QTest::newRow("e acute") << u"caf\u00e9"_qs << QByteArray("caf\xe9") << true;
    QTest::newRow("euro sign") << u"\u20acuro"_qs << QByteArray("\x80uro") << true;
    QTest::newRow("upper half") << u"\u00ff\u0178\u00a0"_qs << QByteArray("\xff\x9f\xa0") << true;
    // U+0081 goes back to byte 0x81, matching how fromAnsi decodes that undefined byte.
    QTest::newRow("undefined byte") << u"\u0081"_qs << QByteArray("\x81") << true;
    QTest::newRow("greek") << u"\u03a9"_qs << QByteArray("?") << false;
    // A character with no place in the code page becomes '?' rather than a similar-looking letter.
    QTest::newRow("no best fit") << u"\u0100x"_qs << QByteArray("?x") << false;
    // U+1F600 takes two UTF-16 units yet yields a single '?', so replacement is per character, not
    // per code unit.
    QTest::newRow("beyond the BMP") << u"a\U0001F600b"_qs << QByteArray("a?b") << false;
    // Byte 0x80 holds the euro sign (row "euro sign"), so U+0080 has no byte of its own and is not
    // representable.
    QTest::newRow("latin1 control") << u"\u0080"_qs << QByteArray("?") << false;
    // An unpaired high surrogate also becomes one '?' and makes the text unrepresentable.
    QTest::newRow("lone surrogate") << u"a"_qs + QChar(0xd800) + u"b"_qs << QByteArray("a?b") << false;
}

void TestCipher::typedTextBecomesCodePageBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, representable);
    QCOMPARE(toAnsi(text), bytes);
    QCOMPARE(isAnsiRepresentable(text), representable);
}

void TestCipher::md5KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digestHex");
    // The test suite of RFC 1321, appendix A.5.
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("letters and digits")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    // Ten digits repeated 8 times give 80 bytes, more than one 64-byte block.
    QTest::newRow("80 digits") << QByteArray("1234567890").repeated(8) << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    // Around the block borders, where the padding takes one block or two (md5sum of the
    // first N bytes of `yes murkglass`).
    const QList<std::pair<int, const char *>> borders = {
        {55, "33573799a207be30f528b1d1451e2ffc"},  {56, "d2a479d214d2c2aed8da3fb46bdc81d6"},
        {63, "386a9a26cb289aa0a8fe896822a55491"},  {64, "0d03c206d429a079e48e4db666cf8181"},
        {65, "454e8276485add01900d26149dd4db54"},  {119, "4636c05edda8594a5b1c827551989d92"},
        {120, "6953126e22f5745a6302c264f54cbbd0"}, {1000, "919fe0a8c15c98c3399edd2bec15b8d4"},
    };
    // Each row takes the first size bytes of a 10-byte line repeated 100 times; padding adds at
    // least 9 bytes (0x80 and the 8-byte length), so 55 bytes fill one 64-byte block exactly, 56
    // need two, and 119 versus 120 is the same border for two versus three blocks.
    for (const auto &[size, digest] : borders)
        QTest::addRow("%d bytes", size) << QByteArray("murkglass\n").repeated(100).left(size) << QByteArray(digest);
}

void TestCipher::md5KnownAnswers()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digestHex);
    unsigned char digest[kMd5Size];
    Md5(reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), digest);
    // Md5 writes kMd5Size raw bytes; toHex gives lowercase hex, the form md5sum prints.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(digest), kMd5Size).toHex(), digestHex);
}

void TestCipher::knownAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("rc4KeyHex");
    QTest::addColumn<QByteArray>("ciphertext");

    // One row per key fixture, named after it: the typed key, its expected RC4 key in hex and the
    // ciphertext file made with that key.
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

    // keyFromPassword takes the code-page bytes of the typed key, so toAnsi must come first; a key
    // with characters outside the code page would reach it with '?' in their place.
    QCOMPARE(Rc4::keyFromPassword(toAnsi(key)).toHex(), rc4KeyHex);
    QCOMPARE(EncryptString(plain, key), ciphertext);
    QCOMPARE(DecryptString(ciphertext, key), plain);

    KestCrypto session;
    // The session is given the same code-page bytes, so its output must equal what EncryptString
    // produced from the QString.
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
    // 65539 bytes is 64 KiB plus 3, just past a power-of-two size; the key mixes ASCII with one
    // code-page character.
    QTest::newRow("64 KiB + 3, long key") << randomBytes(65539, 2) << u"a long privacy key, \u00e9 and all"_qs;
}

void TestCipher::stringsRoundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, key);
    const QByteArray cipher = EncryptString(data, key);
    // RC4 is a stream cipher, so the ciphertext always has the plaintext's length, including zero.
    QCOMPARE(cipher.size(), data.size());
    // A short input can equal its ciphertext by chance (a one-byte input with probability 1/256),
    // so a difference is only required above 16 bytes.
    if (data.size() > 16)
        QVERIFY(cipher != data);
    // Encrypting again must give the same bytes: no per-call randomness enters the output.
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
    // A second Encrypt on the same input gives the same bytes, so each operation restarts the key
    // stream from the password instead of going on from the previous position.
    session.Encrypt();
    QCOMPARE(session.OutBuffer(), first);
    // Encrypt leaves the input buffer as it was.
    QCOMPARE(session.InBuffer(), data);

    // Decrypting the first result in the same session gives the original data back.
    session.setInBuffer(first);
    session.Decrypt();
    QCOMPARE(session.OutBuffer(), data);
}

void TestCipher::keyStreamCarriesAcrossChunks()
{
    const QByteArray key = Rc4::keyFromPassword("chunks");
    const QByteArray plain = randomBytes(100000, 4);
    QByteArray whole = plain;
    // The reference: the whole buffer encrypted in one apply call with a fresh Rc4.
    Rc4(key).apply(whole.data(), whole.size());

    QByteArray pieces = plain;
    Rc4 rc4(key);
    // Zero-length calls, single bytes, sizes around 256 and a 4096-byte run; one cycle covers 4874
    // bytes, so after 20 cycles (97480 bytes) the steps 0..257 reach 98251 and the 4096 step is
    // clamped to the 1749 bytes left.
    const qint64 steps[] = {0, 1, 2, 255, 256, 257, 4096, 0, 7};
    qint64 done = 0;
    // The loop stops once done reaches the size; the zero steps do not stall it because the others
    // advance.
    for (int i = 0; done < pieces.size(); ++i) {
        const qint64 n = std::min<qint64>(steps[i % std::size(steps)], pieces.size() - done);
        rc4.apply(pieces.data() + done, n);
        done += n;
    }
    QCOMPARE(pieces, whole);
}

// The RC4 state gives the key back: it is zeros once its object is gone. Copies of a
// key's bytes are wiped by whoever holds the last one.
void TestCipher::keyMaterialIsWipedAfterUse()
{
    // Placement new into a zeroed local array lets the test read the object's bytes after its
    // destructor runs, while the memory stays in place.
    alignas(Rc4) unsigned char storage[sizeof(Rc4)];
    std::fill(std::begin(storage), std::end(storage), 0);
    Rc4 *rc4 = new (storage) Rc4(Rc4::forPassword(toAnsi(u"caf\u00e9"_qs)));
    QByteArray data(100, 'x');
    // Encrypting 100 bytes puts the state to use; data is kept as the reference for the check
    // below.
    rc4->apply(data.data(), data.size());
    // A permutation of 0..255, one byte value per cell: all but one cell are not zero.
    QVERIFY(std::count_if(std::begin(storage), std::end(storage), [](unsigned char b) { return b != 0; }) >= 255);
    // The array needs an explicit destructor call; afterwards every byte of the object must read
    // zero, not only the permutation.
    rc4->~Rc4();
    QCOMPARE(std::count(std::begin(storage), std::end(storage), 0), qsizetype(sizeof storage));

    // The same key stream as one made from the key schedule input md5sum gave.
    QByteArray again(100, 'x');
    Rc4(QByteArray::fromHex("961f50f6280000000000000000000000")).apply(again.data(), again.size());
    QCOMPARE(again, data);

    // A wiped copy keeps its memory, zeroed, until it goes.
    QByteArray key = toAnsi(u"Murkglass 2024"_qs);
    // The buffer address is taken before wiping so its 14 bytes can be read afterwards; the key
    // text is 14 ASCII characters, hence 14 code-page bytes.
    const char *bytes = key.constData();
    wipeBytes(key);
    QVERIFY(key.isEmpty());
    QCOMPARE(QByteArray(bytes, 14), QByteArray(14, '\0'));
    QString text = u"caf\u00e9"_qs;
    // detach gives text a buffer of its own, so characters points at memory only text holds; the
    // four characters fill four UTF-16 units.
    text.detach();
    const QChar *characters = text.constData();
    wipeText(text);
    QVERIFY(text.isEmpty());
    QCOMPARE(QStringView(characters, 4), QString(4, QChar(0)));
    // Bytes another holder still uses stay as they are.
    const QByteArray held = toAnsi(u"Murkglass 2024"_qs);
    // shared uses the same buffer as held through implicit sharing; wipeBytes empties shared but
    // must leave the bytes held still uses untouched.
    QByteArray shared = held;
    wipeBytes(shared);
    QVERIFY(shared.isEmpty());
    QCOMPARE(held, QByteArray("Murkglass 2024"));
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
