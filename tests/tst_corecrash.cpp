// A process killed (SIGKILL) at a random moment while it locks or unlocks a file of
// tens of MiB leaves that file wholly old or wholly new, and the next lock or unlock
// of it works and leaves no temporary file behind. A crashing process leaves no
// core file with a decrypted image in it.

#include "CoreDumps.h"
#include "core_testutil.h"
#include "modCrypto.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

#include <sys/prctl.h>

using namespace coretest;

namespace {

QByteArray md5Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

enum class Outcome { FinishedFirst, Killed };

// Starts the routine in a child and kills it after delay; whether it ran that long.
Outcome runAndKill(const std::function<bool()> &routine, std::chrono::microseconds delay)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(routine() ? 0 : 1);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? Outcome::Killed : Outcome::FinishedFirst;
}

} // namespace

class TestCoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileLockingOrUnlocking_data();
    void killedWhileLockingOrUnlocking();
    void crashLeavesNoCoreFile();
};

void TestCoreCrash::killedWhileLockingOrUnlocking_data()
{
    QTest::addColumn<bool>("locking");
    QTest::newRow("locking") << true;
    QTest::newRow("unlocking") << false;
}

void TestCoreCrash::killedWhileLockingOrUnlocking()
{
    QFETCH(bool, locking);
    const QString key = u"caf\u00e9 \u20ac"_qs;
    const QByteArray plain = randomBytes(24 << 20, 5);
    const QByteArray plainMd5 = QCryptographicHash::hash(plain, QCryptographicHash::Md5);
    const QByteArray lockedMd5 = QCryptographicHash::hash(BuildHeader(key) + EncryptString(plain + '\0', key),
                                                          QCryptographicHash::Md5);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("big.jpg"));
    QVERIFY(writeFile(file, plain));

    const std::function<bool()> lock = [&] { return EncryptFile(file, key) == EncryptResult::Locked; };
    const std::function<bool()> unlock = [&] { return DecryptFile(file, key) == DecryptResult::Unlocked; };
    const std::function<bool()> &routine = locking ? lock : unlock;
    const QByteArray &oldMd5 = locking ? plainMd5 : lockedMd5;
    const QByteArray &newMd5 = locking ? lockedMd5 : plainMd5;

    // How long one uninterrupted run takes here, to spread the kills over it.
    if (!locking)
        QVERIFY(lock());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runInChild([&] { return routine() ? 0 : 1; }), 0);
    const qint64 runMicroseconds = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);
    QCOMPARE(md5Of(file), newMd5);

    // Runs go on until kKills kills have landed while the child was still at work.
    // A child that finished before its kill ran faster than the timed run (the
    // timed one may have waited for earlier writes to reach the disk): later kills
    // then aim earlier.
    constexpr int kKills = 8;
    constexpr int kMaxRounds = 48;
    int killedOld = 0;
    int killedNew = 0;
    int rounds = 0;
    qint64 bound = runMicroseconds;
    QRandomGenerator random(42);
    for (int round = 0; killedOld + killedNew < kKills && round < kMaxRounds; ++round, ++rounds) {
        // Back to the old content with the opposite routine, which must work.
        QVERIFY(locking ? unlock() : lock());
        QCOMPARE(md5Of(file), oldMd5);

        const auto delay = std::chrono::microseconds(random.bounded(bound));
        const Outcome outcome = runAndKill(routine, delay);
        const QByteArray md5 = md5Of(file);
        QVERIFY2(md5 == oldMd5 || md5 == newMd5,
                 qPrintable(u"round %1: killed after %2 us, the file is neither old nor new"_qs.arg(round).arg(
                     delay.count())));
        if (outcome == Outcome::Killed)
            ++(md5 == oldMd5 ? killedOld : killedNew);
        else
            bound = std::max<qint64>(bound * 3 / 4, 1000);

        // The next run finishes the work whatever the kill left.
        if (md5 == oldMd5)
            QVERIFY(routine());
        QCOMPARE(md5Of(file), newMd5);
    }
    // A kill may leave a temporary file behind (always where the file system has no
    // unnamed files, else only between naming the new content and the rename); the
    // run after it removes it.
    QCOMPARE(entriesOf(dir.path()), QStringList({"big.jpg"}));
    qInfo("one run: %lld ms; killed with the old content: %d, with the new: %d, in %d rounds",
          runMicroseconds / 1000, killedOld, killedNew, rounds);
    // Without kills that landed mid-run the rounds above proved nothing.
    QCOMPARE(killedOld + killedNew, kKills);
}

void TestCoreCrash::crashLeavesNoCoreFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const pid_t pid = fork();
    if (pid == 0) {
        // As dumpable as this system lets a process be, then as the program starts.
        rlimit limit{};
        getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CORE, &limit);
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (!disableCoreDumps())
            _exit(1);
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            _exit(2);
        // No way back: neither limit can be raised again.
        if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
            _exit(3);
        if (chdir(QFile::encodeName(dir.path()).constData()) != 0)
            _exit(4);
        abort();
    }
    QVERIFY(pid > 0);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFSIGNALED(status), qPrintable(u"the child exited with %1"_qs.arg(WEXITSTATUS(status))));
    QCOMPARE(WTERMSIG(status), SIGABRT);
    QVERIFY(!WCOREDUMP(status));
    QCOMPARE(entriesOf(dir.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestCoreCrash)
#include "tst_corecrash.moc"
