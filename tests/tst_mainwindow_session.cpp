// The privacy session of the main window: Session > Login, the Escape key, what
// the session key does for protected files, and the session's end wiping its keys
// in every way it can end: Login again, Escape, closing the window, the screen
// locking (announced over D-Bus: a private bus stands in for the desktop's session
// and system buses, with a stand-in logind) and the idle time.

#include "FileListBox.h"
#include "IdleWatch.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "ScreenLockWatch.h"
#include "SessionKeys.h"
#include "StrongFormat.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "frmMain.h"
#include "frmProgress.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>

using namespace mainwindow_test;
using namespace std::chrono_literals;
using testutil::CountingDeriver;
using testutil::readFile;

namespace {

const QString kKey = QStringLiteral("session key");
const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/_33");

// What logind answers about sessions, as far as the window asks.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList asked;
public slots:
    QDBusObjectPath GetSession(const QString &id)
    {
        asked << id;
        return QDBusObjectPath(kOurSession);
    }
};

void sendSignal(const QDBusConnection &from, const QString &path, const QString &interface, const QString &name,
                const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    if (!from.send(message))
        qFatal("cannot send %s", qPrintable(name));
}

} // namespace

class TestMainWindowSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startsClosed();
    void transitions_data();
    void transitions();
    void loginAgainAfterCancelAsksAgain();
    void sessionKeyOpensProtectedFilesUntilEscape();
    void sessionEndWipesItsKeys_data();
    void sessionEndWipesItsKeys();
    void onlyAScreenLockOfThisSessionEndsIt();
    void inputStartsTheIdleCountAgain();
    void idleTimeIsAskedForAndKept();
    void screenLockDuringAFolderJobEndsTheSessionAfterIt();
    void cleanupTestCase();

private:
    static std::unique_ptr<frmMain> openWindow() { return openMainWindow(); }
    static QAction *login(frmMain &window) { return window.findChild<QAction *>("mnuModePrivacy"); }
    static ImageDisplay *viewer(frmMain &window) { return window.findChild<ImageDisplay *>("IV"); }
    // Starts a private bus for the session and the system bus alike, with logind's
    // name on it; before any window, as the program connects to its buses once.
    void startBus();

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_folder;
    QProcess m_bus;
    FakeLogind m_logind;
};

void TestMainWindowSession::startBus()
{
    m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon (package dbus-daemon) is needed");
    QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromLatin1(address), "logind");
    QVERIFY(logind.isConnected());
    QVERIFY(logind.registerService("org.freedesktop.login1"));
    QVERIFY(logind.registerObject("/org/freedesktop/login1", &m_logind, QDBusConnection::ExportAllSlots));
    QVERIFY(QDBusConnection::connectToBus(QString::fromLatin1(address), "other").isConnected());
}

void TestMainWindowSession::cleanupTestCase()
{
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestMainWindowSession::initTestCase()
{
    QVERIFY(m_config.isValid() && m_folder.isValid() && m_runtime.isValid());
    isolateUserFolders(m_config, m_runtime);
    startBus();
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(m_folder.filePath("plain.png")));
    QVERIFY(picture.save(m_folder.filePath("locked.png")));
    QCOMPARE(EncryptFile(m_folder.filePath("locked.png"), kKey), EncryptResult::Locked);
    QVERIFY(testutil::writeFile(m_folder.filePath("strong.png"),
                                testutil::strongLockedBytes(readFile(m_folder.filePath("plain.png")), kKey)));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName())
        .setValue("FilePath", m_folder.path() + "/");
}

void TestMainWindowSession::startsClosed()
{
    ScriptedPrompt prompt;
    auto window = openWindow();
    QCOMPARE(window->PrivacyMode(), 0);
    QCOMPARE(window->SessionKey(), QString());
    QVERIFY(!login(*window)->isChecked());
    QCOMPARE(prompt.prefills.size(), 0);
}

void TestMainWindowSession::transitions_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<QString>("action"); // "login" or "escape"
    QTest::addColumn<QString>("answer"); // to the login dialog, if one comes up
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("viewerCleared");
    QTest::addColumn<QString>("note"); // in the status bar

    const QString started = QStringLiteral("Privacy session started.");
    const QString ended = QStringLiteral("Privacy session ended.");
    QTest::newRow("closed, Login, key given") << false << "login" << kKey << 1 << kKey << 1 << false << started;
    // A cancelled login is a choice: nothing is said.
    QTest::newRow("closed, Login, cancelled") << false << "login" << kCancel << 0 << "" << 1 << false << "";
    QTest::newRow("open, Login ends it") << true << "login" << kKey << 0 << "" << 0 << true << ended;
    QTest::newRow("open, Escape ends it") << true << "escape" << kKey << 0 << "" << 0 << true << ended;
    // No session ended: nothing to say.
    QTest::newRow("closed, Escape") << false << "escape" << kKey << 0 << "" << 0 << true << "";
}

void TestMainWindowSession::transitions()
{
    QFETCH(bool, openFirst);
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(int, dialogs);
    QFETCH(bool, viewerCleared);
    QFETCH(QString, note);

    ScriptedPrompt prompt;
    auto window = openWindow();
    if (openFirst) {
        prompt.answerNext({kKey});
        login(*window)->trigger();
        QCOMPARE(window->PrivacyMode(), 1);
        prompt.forget();
        window->statusBar()->clearMessage();
    }
    viewer(*window)->showFile(m_folder.filePath("plain.png"));
    QVERIFY(viewer(*window)->hasImage());
    // The Escape key reaches the window while the file list has the focus.
    window->findChild<FileListBox *>("File1")->setFocus();

    prompt.answerNext({answer});
    if (action == QLatin1String("login"))
        login(*window)->trigger();
    else
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);

    QCOMPARE(window->PrivacyMode(), mode);
    QCOMPARE(login(*window)->isChecked(), mode == 1);
    QCOMPARE(window->SessionKey(), key);
    QCOMPARE(prompt.prefills.size(), dialogs);
    // The login dialog comes up empty, with one box.
    QCOMPARE(prompt.prefills, QStringList(dialogs, QString()));
    QCOMPARE(prompt.doubleEntries, QList<bool>(dialogs, false));
    QCOMPARE(viewer(*window)->hasImage(), !viewerCleared);
    QCOMPARE(window->statusBar()->currentMessage(), note);
}

void TestMainWindowSession::loginAgainAfterCancelAsksAgain()
{
    ScriptedPrompt prompt({kCancel, kKey});
    auto window = openWindow();
    login(*window)->trigger();
    QVERIFY(!login(*window)->isChecked());
    login(*window)->trigger();
    QCOMPARE(prompt.prefills, QStringList({"", ""}));
    QVERIFY(login(*window)->isChecked());
    QCOMPARE(window->SessionKey(), kKey);
}

void TestMainWindowSession::sessionKeyOpensProtectedFilesUntilEscape()
{
    ScriptedPrompt prompt({kKey});
    auto window = openWindow();
    login(*window)->trigger();
    prompt.forget();

    clickFile(*window, "locked.png");
    QCOMPARE(prompt.prefills.size(), 0);
    QVERIFY(viewer(*window)->hasImage());

    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QVERIFY(!viewer(*window)->hasImage());
    QCOMPARE(window->SessionKey(), QString());

    // With the session over, the file's own dialog asks, and comes up empty.
    prompt.answerNext({kCancel});
    clickFile(*window, "plain.png");
    clickFile(*window, "locked.png");
    QCOMPARE(prompt.prefills, QStringList{QString()});
    QVERIFY(!viewer(*window)->hasImage());
}

void TestMainWindowSession::sessionEndWipesItsKeys_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"Login again", "Escape", "window closed", "freedesktop screen saver",
                            "GNOME screen saver", "logind locks this session", "idle time"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestMainWindowSession::sessionEndWipesItsKeys()
{
    QFETCH(QString, how);

    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt({kKey});
    auto window = openMainWindow(&keys);
    if (how == QLatin1String("logind locks this session"))
        QTRY_COMPARE(window->findChild<ScreenLockWatch *>()->loginSessionPath(), kOurSession);
    login(*window)->trigger();
    QCOMPARE(window->PrivacyMode(), 1);
    QVERIFY(keys.hasKeyText());

    // Showing a strongly protected file keeps its derived key for the session.
    clickFile(*window, "strong.png");
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(prompt.prefills.size(), 1);
    StrongHeader header;
    QCOMPARE(ParseStrongHeader(readFile(m_folder.filePath("strong.png")).left(255), &header), StrongStatus::Ok);
    const StrongKey held = keys.strongKeys().keyFor(kKey, header.kdf);
    QCOMPARE(*deriver.calls, 1);
    QVERIFY(!held.isCleared());

    const QDBusConnection other(QStringLiteral("other"));
    if (how == QLatin1String("Login again")) {
        login(*window)->trigger();
    } else if (how == QLatin1String("Escape")) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    } else if (how == QLatin1String("window closed")) {
        window->close();
    } else if (how == QLatin1String("freedesktop screen saver")) {
        sendSignal(other, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
    } else if (how == QLatin1String("GNOME screen saver")) {
        sendSignal(other, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true});
    } else if (how == QLatin1String("logind locks this session")) {
        sendSignal(QDBusConnection(QStringLiteral("logind")), kOurSession, "org.freedesktop.login1.Session", "Lock");
    } else {
        // The note names the minutes the person chose; the wait is made short.
        window->setSessionIdleMinutes(3);
        window->findChild<IdleWatch *>()->setLimit(50ms);
    }

    QTRY_COMPARE(window->PrivacyMode(), 0);
    // The note says how the session ended, where the person did not end it.
    QString note = QStringLiteral("Privacy session ended.");
    if (how.contains(QLatin1String("screen saver")) || how.startsWith(QLatin1String("logind")))
        note = QStringLiteral("Privacy session ended: the screen locked.");
    else if (how == QLatin1String("idle time"))
        note = QStringLiteral("Privacy session ended: idle for 3 minutes.");
    QCOMPARE(window->statusBar()->currentMessage(), note);
    window->setSessionIdleMinutes(0);
    QVERIFY(!login(*window)->isChecked());
    QCOMPARE(window->SessionKey(), QString());
    QVERIFY(!keys.hasKeyText());
    QCOMPARE(keys.strongKeys().size(), 0);
    // The key handed out during the session is wiped too, not only forgotten.
    QVERIFY(held.isCleared());
    QVERIFY(!viewer(*window)->hasImage());
}

void TestMainWindowSession::onlyAScreenLockOfThisSessionEndsIt()
{
    ScriptedPrompt prompt({kKey});
    auto window = openWindow();
    auto *watch = window->findChild<ScreenLockWatch *>();
    QTRY_COMPARE(watch->loginSessionPath(), kOurSession);
    // logind is asked for the session the program runs in (or the user's desktop one).
    QCOMPARE(m_logind.asked.last(), QStringLiteral("auto"));
    QSignalSpy locked(watch, &ScreenLockWatch::screenLocked);
    login(*window)->trigger();

    const QDBusConnection other(QStringLiteral("other"));
    const QDBusConnection logind(QStringLiteral("logind"));
    // Not a lock of this session's screen: a screen saver going off, another
    // session's lock, and a Lock that does not come from logind.
    sendSignal(other, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false});
    sendSignal(logind, kOtherSession, "org.freedesktop.login1.Session", "Lock");
    sendSignal(other, kOurSession, "org.freedesktop.login1.Session", "Lock");
    QTest::qWait(200);
    QCOMPARE(locked.count(), 0);
    QCOMPARE(window->PrivacyMode(), 1);

    // Each sender's signals arrive in the order sent: the ones above came first.
    sendSignal(other, "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
    sendSignal(logind, kOurSession, "org.freedesktop.login1.Session", "Lock");
    QTRY_COMPARE(locked.count(), 2);
    QCOMPARE(window->PrivacyMode(), 0);
}

void TestMainWindowSession::inputStartsTheIdleCountAgain()
{
    ScriptedPrompt prompt({kKey});
    auto window = openWindow();
    auto *count = window->findChild<QTimer *>("tmrSessionIdle");
    QVERIFY(count);
    window->setSessionIdleMinutes(1);
    // Without a session nothing is counted.
    QVERIFY(!count->isActive());
    login(*window)->trigger();
    QVERIFY(count->isActive());

    QWidget *list = window->findChild<FileListBox *>("File1")->viewport();
    const std::function<void()> inputs[] = {
        [&] { QTest::mouseMove(list, QPoint(5, 5)); },
        [&] { QTest::mouseClick(list, Qt::RightButton, {}, QPoint(6, 6)); },
        [&] { QTest::keyClick(window->windowHandle(), Qt::Key_Shift); },
    };
    for (const auto &input : inputs) {
        QTest::qWait(250);
        const int before = count->remainingTime();
        QVERIFY2(before <= 60000 - 250, qPrintable(QString::number(before)));
        input();
        QVERIFY2(count->remainingTime() > before, qPrintable(QString::number(count->remainingTime())));
    }

    // The session ends, and with it the count.
    login(*window)->trigger();
    QVERIFY(!count->isActive());
}

void TestMainWindowSession::idleTimeIsAskedForAndKept()
{
    // Answers Session > End Session When Idle... with a number, or cancels it.
    struct Answer {
        int minutes;
        bool accept;
    };
    QList<Answer> answers;
    QList<int> offered;
    QStringList questions;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || answers.isEmpty())
            return;
        const Answer answer = answers.takeFirst();
        offered << dialog->intValue();
        questions << dialog->labelText();
        QCOMPARE(dialog->intMinimum(), 0);
        dialog->setIntValue(answer.minutes);
        if (answer.accept)
            dialog->accept();
        else
            dialog->reject();
    });
    poll.start(10);

    {
        ScriptedPrompt prompt({kKey});
        auto window = openWindow();
        auto *watch = window->findChild<IdleWatch *>();
        login(*window)->trigger();
        answers = {{5, true}, {9, false}};
        window->findChild<QAction *>("mnuSessionIdle")->trigger();
        QCOMPARE(window->SessionIdleMinutes(), 5);
        QCOMPARE(watch->limit(), std::chrono::milliseconds(5min));
        // Set while a session is open, it counts from now.
        QCOMPARE(window->findChild<QTimer *>("tmrSessionIdle")->isActive(), true);
        window->findChild<QAction *>("mnuSessionIdle")->trigger();
        QCOMPARE(window->SessionIdleMinutes(), 5);
        window->close();
    }
    QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName())
                 .value("SessionIdleMinutes")
                 .toInt(),
             5);
    {
        auto window = openWindow();
        QCOMPARE(window->SessionIdleMinutes(), 5);
        QCOMPARE(window->findChild<IdleWatch *>()->limit(), std::chrono::milliseconds(5min));
        answers = {{0, true}};
        window->findChild<QAction *>("mnuSessionIdle")->trigger();
        QCOMPARE(window->SessionIdleMinutes(), 0);
        QCOMPARE(window->findChild<IdleWatch *>()->limit(), std::chrono::milliseconds(0));
        window->close();
    }
    QCOMPARE(offered, QList<int>({0, 5, 5}));
    QCOMPARE(questions.size(), 3);
    QCOMPARE(questions.first(),
             QStringLiteral("End the privacy session after this many minutes without input (0: never):"));
}

void TestMainWindowSession::screenLockDuringAFolderJobEndsTheSessionAfterIt()
{
    const QString folder = m_folder.filePath("job");
    QVERIFY(QDir().mkpath(folder));
    const QStringList names{"a.png", "b.png", "c.png"};
    for (const QString &name : names)
        QVERIFY(QFile::copy(m_folder.filePath("plain.png"), folder + "/" + name));

    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt({kKey});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    window->setStrongProtection(true);
    login(*window)->trigger();
    QVERIFY(window->OpenPath(folder));

    prompt.answerNext({kKey});
    window->findChild<QAction *>("mnuFileLockDirectory")->trigger();
    // The screen locks while the job is at its second file, after the first one's
    // key was derived: when the bar moves to it, once the window's thread is back in
    // its event loop.
    frmProgress *progress = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<frmProgress *>(top); candidate && candidate->isVisible())
            progress = candidate;
    }
    QVERIFY(progress);
    int modeWhenLocked = -1;
    QObject::connect(
        progress->findChild<QProgressBar *>("pbar"), &QProgressBar::valueChanged, window.get(),
        [&, progress] {
            if (modeWhenLocked >= 0 || progress->findChild<QLabel *>("Label1")->text() != QLatin1String("b.png"))
                return;
            emit window->findChild<ScreenLockWatch *>()->screenLocked();
            modeWhenLocked = window->PrivacyMode();
        },
        Qt::QueuedConnection);
    waitForFolderJob(*window);

    QCOMPARE(modeWhenLocked, 1);
    QCOMPARE(answerer.texts(), QStringList());
    // The job's summary and the session's end share the status bar.
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Locked 3 files. Privacy session ended: the screen locked."));
    QCOMPARE(*deriver.calls, 1);
    // Once the job is over, so is the session.
    QCOMPARE(window->PrivacyMode(), 0);
    QVERIFY(!keys.hasKeyText());
    QCOMPARE(keys.strongKeys().size(), 0);
    for (const QString &name : names)
        QCOMPARE(readFile(folder + "/" + name).left(14), QByteArray("RORUDUVEDA 002"));
}

QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindow_session.moc"
