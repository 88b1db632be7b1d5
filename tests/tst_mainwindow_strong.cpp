// Strong protection through the main window: the File > Lock > Use Strong Protection
// setting, what Lock > File and Lock > Directory write with it on (checked in the
// bytes on disk), re-protecting compatible files, the new key's characters, and how
// often the slow key derivation runs (counted through the session store's deriver).

#include "DecodeService.h"
#include "DecodedImageCache.h"
#include "FileIdentity.h"
#include "ImageDisplay.h"
#include "SessionKeys.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "frmMain.h"
#include "frmPrivacyKeyDialog.h"
#include "lockfolders_testutil.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace lockfolders_test;
using namespace mainwindow_test;
using testutil::CountingDeriver;
using testutil::kQuickLimits;
using testutil::readFile;

namespace {

// A folder holding a.png, locked strongly under key with limits, and plain b.png.
QString strongAndPlain(const QString &folder, const QString &key, StrongLimits limits)
{
    if (!QDir().mkpath(folder))
        return {};
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || !image.save(folder + "/b.png"))
        return {};
    QBuffer in;
    in.setData(png);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const StrongKey strongKey = DeriveStrongKey(key, NewStrongKdfParams(limits));
    if (StrongEncryptStream(in, png.size(), out, strongKey) != StrongStatus::Ok
        || !testutil::writeFile(folder + "/a.png", out.data()))
        return {};
    return folder;
}

// A click on the named file as clickFile() makes it, without waiting for what
// follows.
void clickOnly(frmMain &window, const QString &name)
{
    FileListBox *files = fileList(window);
    const QList<QListWidgetItem *> found = files->findItems(name, Qt::MatchExactly);
    QVERIFY(found.size() == 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.first()).center());
}

const QByteArray kCompatibleStart = "RORUDUVEDA 001";
const QByteArray kStrongStart = "RORUDUVEDA 002";

// Where a "002" header keeps its salt and its stream header.
QByteArray saltOf(const QByteArray &file)
{
    return file.mid(34, 16);
}
QByteArray streamHeaderOf(const QByteArray &file)
{
    return file.mid(50, 24);
}

QSettings programSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, ProgramName(), ProgramName());
}

// Answers the real key dialog: types key in both boxes and presses OK; when the
// dialog is still up afterwards (it refused the key), presses Cancel.
class KeyDialogAnswerer
{
public:
    explicit KeyDialogAnswerer(const QString &key) : m_key(key)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(20);
    }
    int requests = 0;

private:
    void poll()
    {
        auto *dialog = qobject_cast<frmPrivacyKeyDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (dialog == m_answered) {
            dialog->findChild<QPushButton *>("cmdCancel")->click();
            return;
        }
        ++requests;
        m_answered = dialog;
        dialog->findChild<QLineEdit *>("txtKey")->setText(m_key);
        dialog->findChild<QLineEdit *>("txtKey2")->setText(m_key);
        // Clicked once this timer's handler is done: a refusal opens a message box
        // with an event loop of its own.
        QTimer::singleShot(0, dialog->findChild<QPushButton *>("cmdOK"), &QPushButton::click);
    }

    QString m_key;
    QPointer<frmPrivacyKeyDialog> m_answered;
    QTimer m_timer;
};

} // namespace

class TestMainWindowStrong : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void settingSavedAndRestored();
    void lockFile_data();
    void lockFile();
    void newKeyCharacters_data();
    void newKeyCharacters();
    void lockDirectoryDerivesOnce_data();
    void lockDirectoryDerivesOnce();
    void unlockDirectoryDerivesNoKeyTheSessionHas();
    void neighboursDecodedAheadDeriveNothing_data();
    void neighboursDecodedAheadDeriveNothing();
    void sessionKeyIsDerivedOffTheWindowsThread();
    void typedKeyIsDerivedOffTheWindowsThread();
    void fileCommandsDeriveOffTheWindowsThread_data();
    void fileCommandsDeriveOffTheWindowsThread();
    void unusuallySlowKeyCheckAsksFirst_data();
    void unusuallySlowKeyCheckAsksFirst();
    void folderJobPassesOverAnUnusuallySlowFile();

private:
    // A fresh folder holding the named files, each a different picture, in its state
    // (kPlain, or "001" under kKey or kOtherKey).
    QString makeFolder(const QList<QPair<QString, QString>> &files);
    // The plain image a protected file opens to with key; "" when it does not open.
    QByteArray openedWith(const QString &path, const QString &key);
    static QAction *item(frmMain &window, const char *name) { return window.findChild<QAction *>(name); }
    static ImageDisplay *viewer(frmMain &window) { return window.findChild<ImageDisplay *>("IV"); }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    QHash<QString, QByteArray> m_plain;
    int m_folders = 0;
    // Checks decrypt through one cache, so they derive once per salt.
    StrongKeyCache m_checkKeys;
};

void TestMainWindowStrong::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_files.isValid());
    isolateUserFolders(m_config, m_runtime);
    programSettings().setValue("FilePath", m_files.path() + "/");
}

QString TestMainWindowStrong::makeFolder(const QList<QPair<QString, QString>> &files)
{
    const QString folder = m_files.filePath(QStringLiteral("folder%1").arg(++m_folders));
    fillFolder(folder, files, m_plain);
    return folder;
}

QByteArray TestMainWindowStrong::openedWith(const QString &path, const QString &key)
{
    const QString copy = m_files.filePath("opened-copy");
    QFile::remove(copy);
    if (!QFile::copy(path, copy) || DecryptFile(copy, key, nullptr, &m_checkKeys) != DecryptResult::Unlocked)
        return {};
    return readFile(copy);
}

void TestMainWindowStrong::settingSavedAndRestored()
{
    programSettings().remove("StrongProtection");
    for (const bool on : {true, false}) {
        {
            auto window = openMainWindow();
            QAction *strong = item(*window, "mnuFileLockStrong");
            QVERIFY(strong->isCheckable());
            QCOMPARE(strong->text(), QStringLiteral("Use Strong Protection"));
            // The last item of File > Lock, after a separator.
            const QList<QAction *> lockItems = window->findChild<QMenu *>("mnuFileLock")->actions();
            QCOMPARE(lockItems.size(), 4);
            QVERIFY(lockItems[2]->isSeparator());
            QCOMPARE(lockItems[3], strong);
            // Off on a first run; then as the last run left it.
            QCOMPARE(strong->isChecked(), !on);
            strong->trigger();
            QCOMPARE(window->StrongProtection(), on);
            window->close();
        }
        QCOMPARE(programSettings().value("StrongProtection").toBool(), on);
    }
    auto window = openMainWindow();
    QVERIFY(!item(*window, "mnuFileLockStrong")->isChecked());
}

void TestMainWindowStrong::lockFile_data()
{
    QTest::addColumn<bool>("strong");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("start"); // the first bytes of the file afterwards
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("derivations"); // by the lock and the showing that follows it

    const QString locked = QStringLiteral("a.png is locked.");
    QTest::newRow("strong, plain file") << true << kPlain << kStrongStart << locked << QStringList() << 1;
    QTest::newRow("strong, compatible file the key opens: re-protected")
        << true << kUnderKey << kStrongStart << locked << QStringList() << 1;
    QTest::newRow("strong, compatible file under another key: left as it was")
        << true << kUnderOther << kCompatibleStart << QString() << QStringList{"a.png is already protected."} << 0;
    QTest::newRow("compatible, plain file") << false << kPlain << kCompatibleStart << locked << QStringList() << 0;
}

void TestMainWindowStrong::lockFile()
{
    QFETCH(bool, strong);
    QFETCH(QString, before);
    QFETCH(QByteArray, start);
    QFETCH(QString, note);
    QFETCH(QStringList, boxes);
    QFETCH(int, derivations);

    const QString folder = makeFolder({{"a.png", before}, {"b.png", kPlain}});
    const QString path = folder + "/a.png";
    const QByteArray bytesBefore = readFile(path);
    const QString keyOfFile = before == kUnderOther ? kOtherKey : kKey;

    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    window->setStrongProtection(strong);
    openFolder(*window, folder);
    selectFile(*window, "a.png");

    prompt.answerNext({kKey});
    item(*window, "mnuFileLockFile")->trigger();
    waitForFileCommand(*window);

    QCOMPARE(prompt.doubleEntries.value(0), true);
    // The dialog says in which format the file will be locked.
    QCOMPARE(prompt.subjects.value(0), QStringLiteral("a.png will be locked in the %1 format.")
                                           .arg(strong ? QStringLiteral("strong") : QStringLiteral("compatible")));
    QCOMPARE(answerer.texts(), boxes);
    QCOMPARE(window->statusBar()->currentMessage(), note);
    const QByteArray after = readFile(path);
    QCOMPARE(after.left(start.size()), start);
    if (boxes.isEmpty()) {
        // Shown at once, opened with the key just typed and the key the lock derived.
        QVERIFY(viewer(*window)->hasImage());
        QCOMPARE(prompt.prefills.size(), 1);
    } else {
        QCOMPARE(after, bytesBefore);
    }
    QCOMPARE(openedWith(path, keyOfFile), m_plain.value(path));
    QCOMPARE(*deriver.calls, derivations);
    // Without a session no derived key outlives the command.
    QCOMPARE(keys.strongKeys().size(), 0);

    // Chosen again later, it asks for its key and shows with it.
    clickFile(*window, "b.png");
    prompt.forget();
    prompt.answerNext({keyOfFile});
    clickFile(*window, "a.png");
    QCOMPARE(prompt.prefills, QStringList{QString()});
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(keys.strongKeys().size(), 0);
}

void TestMainWindowStrong::newKeyCharacters_data()
{
    QTest::addColumn<bool>("strong");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QByteArray>("start");

    const QString notUsable = QStringLiteral(
        "The privacy key contains characters that cannot be used in a key. Please use other characters.");
    QTest::newRow("strong: any character") << true << QStringList() << kStrongStart;
    QTest::newRow("compatible: only the code page")
        << false << QStringList{notUsable} << QByteArray("\x89PNG");
}

void TestMainWindowStrong::newKeyCharacters()
{
    QFETCH(bool, strong);
    QFETCH(QStringList, boxes);
    QFETCH(QByteArray, start);

    const QString key = u"k\u03a9y \u9375"_qs;
    const QString folder = makeFolder({{"a.png", kPlain}});
    const QString path = folder + "/a.png";
    MessageBoxAnswerer answerer;
    KeyDialogAnswerer dialog(key);
    auto window = openMainWindow();
    window->setStrongProtection(strong);
    openFolder(*window, folder);
    selectFile(*window, "a.png");

    item(*window, "mnuFileLockFile")->trigger();
    waitForFileCommand(*window);

    QCOMPARE(dialog.requests, 1);
    QCOMPARE(answerer.texts(), boxes);
    QCOMPARE(readFile(path).left(start.size()), start);
    if (strong)
        QCOMPARE(openedWith(path, key), m_plain.value(path));
}

void TestMainWindowStrong::lockDirectoryDerivesOnce_data()
{
    QTest::addColumn<QString>("session"); // "" for none
    QTest::newRow("no session") << QString();
    QTest::newRow("session open") << kKey;
}

void TestMainWindowStrong::lockDirectoryDerivesOnce()
{
    QFETCH(QString, session);

    const QStringList strongAfter{"a.png", "b.png", "d.png"};
    const QString folder =
        makeFolder({{"a.png", kPlain}, {"b.png", kUnderKey}, {"c.png", kUnderOther}, {"d.png", kPlain}});
    const QByteArray otherBefore = readFile(folder + "/c.png");

    CountingDeriver deriver;
    // The threads keys are derived on.
    QList<const QThread *> derivedOn;
    SessionKeys keys([&](const QString &text, const StrongKdfParams &params) {
        derivedOn << QThread::currentThread();
        return deriver(text, params);
    });
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    window->setStrongProtection(true);
    if (!session.isEmpty()) {
        prompt.answerNext({session});
        item(*window, "mnuModePrivacy")->trigger();
        QCOMPARE(window->PrivacyMode(), 1);
    }
    openFolder(*window, folder);

    prompt.forget();
    prompt.answerNext({kKey});
    item(*window, "mnuFileLockDirectory")->trigger();
    waitForFolderJob(*window);

    QCOMPARE(prompt.prefills, QStringList{session});
    QCOMPARE(prompt.doubleEntries, QList<bool>{true});
    QCOMPARE(prompt.subjects, QStringList{QStringLiteral("4 files in %1 will be locked in the strong format.")
                                              .arg(QFileInfo(folder).fileName())});
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Locked 3 files; 1 was already protected."));
    QCOMPARE(*deriver.calls, 1);
    // Derived by the job's worker: the window's thread never waits for it.
    QCOMPARE(derivedOn.size(), 1);
    QVERIFY(derivedOn.first() != window->thread());

    // One salt for the job; a stream header of its own for every file.
    QSet<QByteArray> salts;
    QSet<QByteArray> streamHeaders;
    for (const QString &name : strongAfter) {
        const QString path = folder + "/" + name;
        const QByteArray bytes = readFile(path);
        QCOMPARE(bytes.left(kStrongStart.size()), kStrongStart);
        salts << saltOf(bytes);
        streamHeaders << streamHeaderOf(bytes);
        QCOMPARE(openedWith(path, kKey), m_plain.value(path));
    }
    QCOMPARE(salts.size(), 1);
    QCOMPARE(streamHeaders.size(), strongAfter.size());
    QCOMPARE(readFile(folder + "/c.png"), otherBefore);

    if (session.isEmpty()) {
        QCOMPARE(keys.strongKeys().size(), 0);
        return;
    }
    // The session keeps the job's key: browsing the folder derives nothing more.
    prompt.forget();
    for (const QString &name : strongAfter) {
        clickFile(*window, name);
        QVERIFY2(viewer(*window)->hasImage(), qPrintable(name));
    }
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(*deriver.calls, 1);
}

// A folder job has a store of keys of its own, off the window's thread; it starts
// with the session's keys, so the files browsed in the session unlock at once.
void TestMainWindowStrong::unlockDirectoryDerivesNoKeyTheSessionHas()
{
    const QStringList names{"a.png", "b.png"};
    const QString folder = makeFolder({{"a.png", kPlain}, {"b.png", kPlain}});
    for (const QString &name : names) {
        // A salt of its own each: a key each.
        LockOptions options;
        options.strong = true;
        options.params = NewStrongKdfParams(kQuickLimits);
        QCOMPARE(EncryptFile(folder + "/" + name, kKey, nullptr, options), EncryptResult::Locked);
    }

    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    prompt.answerNext({kKey});
    item(*window, "mnuModePrivacy")->trigger();
    QCOMPARE(window->PrivacyMode(), 1);
    openFolder(*window, folder);
    for (const QString &name : names) {
        clickFile(*window, name);
        QVERIFY2(viewer(*window)->hasImage(), qPrintable(name));
    }
    QCOMPARE(*deriver.calls, 2);

    prompt.forget();
    prompt.answerNext({kKey});
    item(*window, "mnuFileUnlockDirectory")->trigger();
    waitForFolderJob(*window);

    QCOMPARE(prompt.prefills, QStringList{kKey});
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Unlocked 2 files."));
    for (const QString &name : names)
        QCOMPARE(readFile(folder + "/" + name), m_plain.value(folder + "/" + name));
    QCOMPARE(*deriver.calls, 2);
    // The session's keys were lent, not given away: they are still held.
    QCOMPARE(keys.strongKeys().size(), 2);
}

void TestMainWindowStrong::neighboursDecodedAheadDeriveNothing_data()
{
    QTest::addColumn<bool>("oneJob"); // locked together (one salt), or each file alone
    QTest::newRow("locked in one job: its neighbours use the key the click derived") << true;
    QTest::newRow("locked one by one: no neighbour's key is derived ahead") << false;
}

void TestMainWindowStrong::neighboursDecodedAheadDeriveNothing()
{
    QFETCH(bool, oneJob);
    const QStringList names{"a.png", "b.png", "c.png"};
    const QString folder = makeFolder({{"a.png", kPlain}, {"b.png", kPlain}, {"c.png", kPlain}});
    StrongKeyCache lockKeys;
    const LockOptions job = LockOptions::strongJob(&lockKeys);
    for (const QString &name : names) {
        const LockOptions options = oneJob ? job : LockOptions{true, nullptr, std::nullopt};
        QCOMPARE(EncryptFile(folder + "/" + name, kKey, nullptr, options), EncryptResult::Locked);
    }

    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    prompt.answerNext({kKey});
    item(*window, "mnuModePrivacy")->trigger();
    QCOMPARE(window->PrivacyMode(), 1);
    openFolder(*window, folder);
    prompt.forget();

    clickFile(*window, "a.png");
    QVERIFY(viewer(*window)->hasImage());
    QVERIFY(window->Decoder().waitForDone(20000));
    QCoreApplication::processEvents();
    const auto kept = [&](const QString &name) {
        const QString path = folder + "/" + name;
        return window->ImageCache().contains(path, FileIdentity::of(path), viewer(*window)->nextImageTarget(),
                                             keys.identityOf(window->SessionKey()));
    };
    // The click derived the key of a.png, on the window's thread, through the session.
    QCOMPARE(*deriver.calls, 1);
    QCOMPARE(kept("b.png"), oneJob);
    QCOMPARE(kept("c.png"), oneJob);
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(answerer.texts(), QStringList());

    // Going on shows the neighbour from memory when it was decoded ahead; otherwise
    // the click derives its key as usual.
    clickFile(*window, "b.png");
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(*deriver.calls, oneJob ? 1 : 2);
}

QTEST_MAIN(TestMainWindowStrong)
#include "tst_mainwindow_strong.moc"

void TestMainWindowStrong::sessionKeyIsDerivedOffTheWindowsThread()
{
    // The derivation waits at a gate: the window must go on taking input meanwhile,
    // and a click on another file supersedes the file waiting for its key.
    const QString folder = strongAndPlain(m_files.filePath("off-thread"), "session key", testutil::kQuickLimits);
    QVERIFY(!folder.isEmpty());
    auto gate = std::make_shared<QSemaphore>();
    auto threads = std::make_shared<QList<QThread *>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    SessionKeys keys([gate, threads, calls, finished](const QString &text, const StrongKdfParams &params) {
        ++*calls;
        threads->append(QThread::currentThread());
        // Derived on the window's thread, this would hold the click for 10 s and fail.
        gate->tryAcquire(1, 10000);
        StrongKey key = DeriveStrongKey(text, params);
        ++*finished;
        return key;
    });
    ScriptedPrompt prompt({"session key"});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    window->setPrivacyMode(1);
    openFolder(*window, folder);
    prompt.forget();

    QElapsedTimer clicked;
    clicked.start();
    clickOnly(*window, "a.png");
    QVERIFY(clicked.elapsed() < 5000);
    QTRY_COMPARE(calls->load(), 1);
    QVERIFY(window->KeyCheckPending());
    QVERIFY(window->statusBar()->currentMessage().startsWith("Checking the key of a.png"));
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor);
    QVERIFY(!viewer(*window)->hasImage());

    // Another file meanwhile: shown at once; the key of a.png, once derived, shows nothing.
    clickOnly(*window, "b.png");
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(viewer(*window)->shownFile(), folder + "/b.png");
    QVERIFY(!window->KeyCheckPending());
    QVERIFY(!QApplication::overrideCursor());
    gate->release();
    QTRY_COMPARE(finished->load(), 1);
    QTest::qWait(100); // time for its result to arrive
    QCOMPARE(viewer(*window)->shownFile(), folder + "/b.png");

    // Chosen again, it is derived again (nothing of the superseded derivation was
    // kept) and then shown, opened with the session's key.
    gate->release();
    clickFile(*window, "a.png");
    QCOMPARE(calls->load(), 2);
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(IsEncryptedFile(folder + "/a.png"), true);
    for (QThread *thread : std::as_const(*threads))
        QVERIFY(thread != QCoreApplication::instance()->thread());
    QCOMPARE(prompt.prefills, QStringList());
    QCOMPARE(answerer.texts(), QStringList());
}

void TestMainWindowStrong::typedKeyIsDerivedOffTheWindowsThread()
{
    // Outside a session the key is asked for, and each key typed is derived on a
    // worker; one that does not open the file brings the question back, saying so.
    const QString folder = strongAndPlain(m_files.filePath("typed-off-thread"), "the key", testutil::kQuickLimits);
    QVERIFY(!folder.isEmpty());
    auto threads = std::make_shared<QList<QThread *>>();
    SessionKeys keys([threads](const QString &text, const StrongKdfParams &params) {
        threads->append(QThread::currentThread());
        return DeriveStrongKey(text, params);
    });
    ScriptedPrompt prompt({"wrong key", "the key"});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    openFolder(*window, folder);

    clickFile(*window, "a.png");
    QVERIFY(viewer(*window)->hasImage());
    QCOMPARE(prompt.prefills, QStringList({"", "wrong key"}));
    QCOMPARE(prompt.notices, QStringList({"", "This key does not open the file. Try again."}));
    QCOMPARE(threads->size(), 2);
    for (QThread *thread : std::as_const(*threads))
        QVERIFY(thread != QCoreApplication::instance()->thread());
    QCOMPARE(answerer.texts(), QStringList());
    // Outside a session no derived key outlives the showing it served.
    QCOMPARE(keys.strongKeys().size(), 0);
}

void TestMainWindowStrong::fileCommandsDeriveOffTheWindowsThread_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("before"); // kPlain, kUnderKey ("001") or "strong" ("002" under kKey)
    QTest::addColumn<bool>("session");   // open with kKey
    QTest::addColumn<bool>("clickedFirst"); // shown in the session before the command
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QByteArray>("start"); // of the file afterwards
    QTest::addColumn<int>("derivations");  // by the command and what follows it

    const QString lock = QStringLiteral("mnuFileLockFile");
    const QString unlock = QStringLiteral("mnuFileUnlockFile");
    const QString locked = QStringLiteral("a.png is locked.");
    const QString unlocked = QStringLiteral("a.png is unlocked.");
    const QByteArray png("\x89PNG");
    // The key of the new salt, once; the file shown again opens with it.
    QTest::newRow("Lock > File, plain file") << lock << kPlain << false << false << QStringList{kKey} << locked
                                             << kStrongStart << 1;
    QTest::newRow("Lock > File, compatible file re-protected")
        << lock << kUnderKey << true << false << QStringList{kKey} << locked << kStrongStart << 1;
    // The file's key, once.
    QTest::newRow("Unlock > File, the session's key")
        << unlock << "strong" << true << false << QStringList() << unlocked << png << 1;
    QTest::newRow("Unlock > File, a key typed")
        << unlock << "strong" << false << false << QStringList{kKey} << unlocked << png << 1;
    // The session derived it for the click: the command derives nothing again.
    QTest::newRow("Unlock > File, the session's key derived before")
        << unlock << "strong" << true << true << QStringList() << unlocked << png << 1;
}

void TestMainWindowStrong::fileCommandsDeriveOffTheWindowsThread()
{
    QFETCH(QString, command);
    QFETCH(QString, before);
    QFETCH(bool, session);
    QFETCH(bool, clickedFirst);
    QFETCH(QStringList, answers);
    QFETCH(QString, note);
    QFETCH(QByteArray, start);
    QFETCH(int, derivations);

    const QString folder = makeFolder({{"a.png", before == "strong" ? kPlain : before}, {"b.png", kPlain}});
    const QString path = folder + "/a.png";
    if (before == "strong") {
        LockOptions options;
        options.strong = true;
        options.params = NewStrongKdfParams(kQuickLimits);
        QCOMPARE(EncryptFile(path, kKey, nullptr, options), EncryptResult::Locked);
    }

    // Each derivation's thread; while the command runs, a derivation waits at a gate
    // until the test has seen the window go on.
    auto threads = std::make_shared<QList<QThread *>>();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    auto reached = std::make_shared<QSemaphore>();
    auto gate = std::make_shared<QSemaphore>();
    CountingDeriver deriver;
    SessionKeys keys([=](const QString &text, const StrongKdfParams &params) {
        threads->append(QThread::currentThread());
        if (*holding) {
            reached->release();
            // Derived on the window's thread, this would hold the command for 20 s.
            gate->tryAcquire(1, 20000);
        }
        return deriver(text, params);
    });
    auto release = qScopeGuard([gate] { gate->release(100); });
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    window->setStrongProtection(true);
    if (session) {
        prompt.answerNext({kKey});
        item(*window, "mnuModePrivacy")->trigger();
        QCOMPARE(window->PrivacyMode(), 1);
    }
    openFolder(*window, folder);
    if (clickedFirst) {
        clickFile(*window, "a.png");
        QVERIFY(viewer(*window)->hasImage());
    } else {
        selectFile(*window, "a.png");
    }
    const int derivedBefore = *deriver.calls;
    prompt.forget();

    *holding = true;
    prompt.answerNext(answers);
    QElapsedTimer triggered;
    triggered.start();
    item(*window, qPrintable(command))->trigger();
    QVERIFY(triggered.elapsed() < 5000);
    if (derivations > derivedBefore) {
        QTRY_COMPARE(reached->available(), 1);
        // The window's thread goes on while the key is derived: it runs its timers,
        // shows it is busy and takes no other command.
        QVERIFY(window->JobRunning());
        bool timerRan = false;
        QTimer::singleShot(0, window.get(), [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QCOMPARE(window->cursor().shape(), Qt::BusyCursor);
        QVERIFY(!item(*window, "mnuFileLockFile")->isEnabled());
        // Nothing is told before the file is done.
        QVERIFY(window->statusBar()->currentMessage() != note);
        gate->release();
    }
    waitForFileCommand(*window);
    *holding = false;

    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(prompt.prefills.size(), answers.size());
    QCOMPARE(window->statusBar()->currentMessage(), note);
    QCOMPARE(readFile(path).left(start.size()), start);
    if (start == kStrongStart)
        QCOMPARE(openedWith(path, kKey), m_plain.value(path));
    else
        QCOMPARE(readFile(path), m_plain.value(path));
    // Lock > File shows the file again at once, with the key the lock derived.
    // Unlock > File leaves the pane as it was.
    QCOMPARE(viewer(*window)->hasImage(), command == "mnuFileLockFile" || clickedFirst);
    QCOMPARE(*deriver.calls, derivations);
    QCOMPARE(threads->size(), derivations);
    for (QThread *thread : std::as_const(*threads))
        QVERIFY(thread != window->thread());
    // Kept for the session, or gone with the command outside one.
    if (!session)
        QCOMPARE(keys.strongKeys().size(), 0);
    else
        QVERIFY(keys.strongKeys().size() > 0);
}

void TestMainWindowStrong::unusuallySlowKeyCheckAsksFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("goOn");
    for (const QString how : {"click in a session", "key typed for the file", "Unlock > File"}) {
        QTest::addRow("%s, Cancel", qPrintable(how)) << how << false;
        QTest::addRow("%s, Continue", qPrintable(how)) << how << true;
    }
}

void TestMainWindowStrong::unusuallySlowKeyCheckAsksFirst()
{
    // More passes than this program writes (the memory kept small, so the test is
    // quick): the person is asked before anything is derived, and Cancel is a choice
    // that nothing else follows.
    QFETCH(QString, how);
    QFETCH(bool, goOn);
    const QString folder =
        strongAndPlain(m_files.filePath(QStringLiteral("slow-%1").arg(QTest::currentDataTag()).replace(' ', '-')),
                       "the key", StrongLimits{kStrongDefaultLimits.opsLimit + 1, 64 << 10});
    QVERIFY(!folder.isEmpty());
    const QByteArray before = readFile(folder + "/a.png");
    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer(goOn ? QMessageBox::Ok : QMessageBox::Cancel);
    auto window = openMainWindow(&keys);
    if (how != "key typed for the file") {
        prompt.answerNext({"the key"});
        window->setPrivacyMode(1);
        prompt.forget();
    }
    openFolder(*window, folder);

    if (how == "Unlock > File") {
        selectFile(*window, "a.png");
        window->findChild<QAction *>("mnuFileUnlockFile")->trigger();
        waitForFileCommand(*window);
    } else {
        prompt.answerNext({"the key"});
        clickFile(*window, "a.png");
    }
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY(answerer.texts().first().startsWith("This file asks for an unusually slow key check"));
    QCOMPARE(*deriver.calls, goOn ? 1 : 0);
    QCOMPARE(prompt.prefills.size(), how == "key typed for the file" ? 1 : 0);
    if (how == "Unlock > File") {
        QCOMPARE(IsEncryptedFile(folder + "/a.png"), !goOn);
        if (!goOn)
            QCOMPARE(readFile(folder + "/a.png"), before);
    } else {
        QCOMPARE(viewer(*window)->hasImage(), goOn);
    }
    // A file of the program's own limits asks nothing.
    clickFile(*window, "b.png");
    QCOMPARE(answerer.texts().size(), 1);
}

void TestMainWindowStrong::folderJobPassesOverAnUnusuallySlowFile()
{
    // A folder job's files are done on a worker, where nobody can be asked: a file
    // asking for an unusually slow key check is left locked, and the summary says why.
    const QString folder = strongAndPlain(m_files.filePath("slow-folder"), "the key",
                                          StrongLimits{kStrongDefaultLimits.opsLimit + 1, 64 << 10});
    QVERIFY(!folder.isEmpty());
    const QByteArray before = readFile(folder + "/a.png");
    CountingDeriver deriver;
    SessionKeys keys(deriver);
    ScriptedPrompt prompt({"the key"});
    MessageBoxAnswerer answerer;
    auto window = openMainWindow(&keys);
    openFolder(*window, folder);
    window->findChild<QAction *>("mnuFileUnlockDirectory")->trigger();
    waitForFolderJob(*window);

    QCOMPARE(*deriver.calls, 0);
    QCOMPARE(readFile(folder + "/a.png"), before);
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().contains("a.png: it asks for an unusually slow key check, which was not run"),
             qPrintable(answerer.texts().first()));
}
