// The privacy session's key store: the key text and the strong keys derived during
// the session, kept so that a session derives once, and wiped when it ends. What a
// wipe can be seen to do from outside: the text is gone, every key handed out
// (copies held elsewhere included) opens and encrypts nothing, and the next use
// derives anew.

#include "SessionKeys.h"
#include "StrongFormat.h"
#include "StrongTesting.h"

#include <QBuffer>
#include <memory>
#include <QTest>

using testutil::CountingDeriver;
using testutil::kQuickLimits;

namespace {

// A "002" file of image under key, or an empty result when the key cannot encrypt.
QByteArray encrypted(const QByteArray &image, const StrongKey &key, StrongStatus *status)
{
    QBuffer in;
    in.setData(image);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    *status = StrongEncryptStream(in, image.size(), out, key);
    return out.data();
}

} // namespace

class TestSessionKeys : public QObject
{
    Q_OBJECT

private slots:
    void keyText_data();
    void keyText();
    void sessionDerivesOnce();
    void clearWipesTextAndKeys();
    void endOfTheStoreWipesKeys();
    void aJobSharesTheSessionsKeys();
};

void TestSessionKeys::keyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << u"Murkglass 2024"_qs;
    QTest::newRow("outside Latin-1") << u"\u65e5\u672c \U0001F512 caf\u00e9"_qs;
    QTest::newRow("empty") << QString(u""_qs);
}

void TestSessionKeys::keyText()
{
    QFETCH(QString, text);
    SessionKeys session;
    QVERIFY(!session.hasKeyText());
    QCOMPARE(session.keyText(), QString());

    session.setKeyText(text);
    QVERIFY(session.hasKeyText());
    QCOMPARE(session.keyText(), text);
    session.setKeyText(u"another"_qs);
    QCOMPARE(session.keyText(), u"another"_qs);

    session.clear();
    QVERIFY(!session.hasKeyText());
    QCOMPARE(session.keyText(), QString());
}

void TestSessionKeys::sessionDerivesOnce()
{
    CountingDeriver deriver;
    SessionKeys session(deriver);
    session.setKeyText(u"session"_qs);
    const StrongKdfParams params = NewStrongKdfParams(kQuickLimits);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!session.strongKeys().keyFor(session.keyText(), params).isCleared());
    QCOMPARE(*deriver.calls, 1);
    QCOMPARE(&SessionKeys::program(), &SessionKeys::program());
}

void TestSessionKeys::clearWipesTextAndKeys()
{
    CountingDeriver deriver;
    SessionKeys session(deriver);
    session.setKeyText(u"session \u00e9"_qs);
    const StrongKdfParams params = NewStrongKdfParams(kQuickLimits);
    // A job's copy of a key, still held when the session ends.
    const StrongKey held = session.strongKeys().keyFor(session.keyText(), params);
    StrongStatus status;
    const QByteArray file = encrypted("an image", held, &status);
    QCOMPARE(status, StrongStatus::Ok);
    StrongHeader header;
    QCOMPARE(ParseStrongHeader(file.left(255), &header), StrongStatus::Ok);
    QVERIFY(StrongKeyOpens(header, held));

    session.clear();
    QVERIFY(!session.hasKeyText());
    QCOMPARE(session.strongKeys().size(), 0);
    QVERIFY(held.isCleared());
    QVERIFY(held.streamKey() == nullptr && held.keyCheck() == nullptr);
    QVERIFY(!StrongKeyOpens(header, held));
    QVERIFY(encrypted("more", held, &status).isEmpty());
    QCOMPARE(status, StrongStatus::NoKey);

    // The next session derives anew.
    session.setKeyText(u"session \u00e9"_qs);
    QVERIFY(StrongKeyOpens(header, session.strongKeys().keyFor(session.keyText(), params)));
    QCOMPARE(*deriver.calls, 2);
}

// At exit the program's store goes the same way.
void TestSessionKeys::endOfTheStoreWipesKeys()
{
    StrongKey held;
    {
        SessionKeys session;
        session.setKeyText(u"at exit"_qs);
        held = session.strongKeys().keyFor(session.keyText(), NewStrongKdfParams(kQuickLimits));
        QVERIFY(!held.isCleared());
    }
    QVERIFY(held.isCleared());
}

// A folder job gets a store of its own for its thread, starting with the session's
// keys; the keys it derived go back to the session when it ends.
void TestSessionKeys::aJobSharesTheSessionsKeys()
{
    CountingDeriver deriver;
    SessionKeys session(deriver);
    const QString text = u"session \u00e9"_qs;
    session.setKeyText(text);
    const StrongKdfParams known = NewStrongKdfParams(kQuickLimits);
    const StrongKdfParams fresh = NewStrongKdfParams(kQuickLimits);
    const StrongKey sessionKey = session.strongKeys().keyFor(text, known);
    QCOMPARE(*deriver.calls, 1);

    std::unique_ptr<StrongKeyCache> job = session.strongKeys().shareKeys();
    QCOMPARE(job->size(), 1);
    // What the session has is not derived again: the very same key.
    QCOMPARE(job->keyFor(text, known).streamKey(), sessionKey.streamKey());
    QCOMPARE(*deriver.calls, 1);
    // A key the session lacks is derived, by the session's deriver.
    const StrongKey jobKey = job->keyFor(text, fresh);
    QVERIFY(!jobKey.isCleared());
    QCOMPARE(*deriver.calls, 2);

    // Taken back: the session holds both, the job none, and nothing was wiped.
    session.strongKeys().keepKeysOf(*job);
    QCOMPARE(job->size(), 0);
    QCOMPARE(session.strongKeys().size(), 2);
    QVERIFY(!sessionKey.isCleared() && !jobKey.isCleared());
    QCOMPARE(session.strongKeys().keyFor(text, fresh).streamKey(), jobKey.streamKey());
    QCOMPARE(session.strongKeys().keyFor(text, known).streamKey(), sessionKey.streamKey());
    QCOMPARE(*deriver.calls, 2);

    // The copies a job holds are the session's keys: its end wipes them too.
    std::unique_ptr<StrongKeyCache> second = session.strongKeys().shareKeys();
    const StrongKey shared = second->keyFor(text, known);
    session.clear();
    QVERIFY(shared.isCleared());
    QVERIFY(jobKey.isCleared());
    QVERIFY(second->cached(text, known).isCleared());
}

QTEST_GUILESS_MAIN(TestSessionKeys)
#include "tst_sessionkeys.moc"
