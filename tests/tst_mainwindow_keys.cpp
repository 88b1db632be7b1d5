// The rule of keys for what is on show: an image of a protected file reaches the
// pane only when the key at hand for this showing opens the file (the session's key
// while a session is open, else the key typed for this showing). Images kept in
// memory, decoded ahead or shown before, are no exception: each row leaves such an
// image behind, opened with one key, and then shows the file with another key at
// hand; the key must be asked for before anything of the file is on show.

#include "DecodeService.h"
#include "FileIdentity.h"
#include "ImageDisplay.h"
#include "ImageView.h"
#include "SessionKeys.h"
#include "StrongTesting.h"
#include "TestFiles.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace mainwindow_test;

namespace {

const QString kFileKey = QStringLiteral("k2");
const QString kOtherKey = QStringLiteral("another key");
const QString kTarget = QStringLiteral("a");
const QString kNeighbour = QStringLiteral("b.png");

} // namespace

class TestMainWindowKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keptImageIsShownOnlyToTheKeyThatOpenedIt_data();
    void keptImageIsShownOnlyToTheKeyThatOpenedIt();

private:
    static ImageView *viewer(frmMain &window) { return window.findChild<ImageView *>("IV"); }
    static void settle(frmMain &window)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!window.KeyCheckPending(), 20000);
        QVERIFY(window.Decoder().waitForDone(20000));
        QCoreApplication::processEvents();
        QTRY_VERIFY(!window.ShowPending());
    }
    static void login(frmMain &window, ScriptedPrompt &prompt, const QString &key)
    {
        prompt.answerNext({key});
        window.setPrivacyMode(1);
        QCOMPARE(window.PrivacyMode(), 1);
    }
    // A folder holding the target picture (plain) and a plain neighbour after it.
    QString makeFolder(const QString &kind);

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_root;
    int m_folders = 0;
};

void TestMainWindowKeys::initTestCase()
{
    QVERIFY(m_config.isValid() && m_runtime.isValid() && m_root.isValid());
    isolateUserFolders(m_config, m_runtime);
}

QString TestMainWindowKeys::makeFolder(const QString &kind)
{
    const QString folder = m_root.filePath(QString::number(++m_folders));
    if (!QDir().mkpath(folder))
        return {};
    QImage neighbour(QSize(40, 30), QImage::Format_RGB32);
    neighbour.fill(Qt::darkCyan);
    if (!neighbour.save(folder + "/" + kNeighbour))
        return {};
    const QString target = folder + "/" + kTarget;
    if (kind == "animation") {
        if (!QFile::copy(QStringLiteral(MURKGLASS_TEST_DATA "/images/animated.gif"), target + ".gif"))
            return {};
        QFile::setPermissions(target + ".gif", QFile::ReadOwner | QFile::WriteOwner);
        return folder;
    }
    // A large JPEG is decoded by a worker, with a quick picture first.
    const bool large = kind == "quick preview";
    QImage picture(large ? QSize(2600, 1700) : QSize(64, 48), QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 90));
    return picture.save(target + (large ? ".jpg" : ".png"), nullptr, 90) ? folder : QString();
}

void TestMainWindowKeys::keptImageIsShownOnlyToTheKeyThatOpenedIt_data()
{
    QTest::addColumn<QString>("story");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<QString>("kind");
    const QStringList stories{"Lock > File, then Login with another key",
                              "opened with its typed key, then Login with another key",
                              "session with its key, Esc, session with another key",
                              "decoded ahead in a session with its key, shown in one with another"};
    for (const QString &story : stories) {
        for (const bool strong : {false, true}) {
            for (const QString kind : {"at once", "quick preview", "animation"}) {
                const QString name = story + (strong ? ", strong, " : ", compatible, ") + kind;
                QTest::newRow(qPrintable(name)) << story << strong << kind;
            }
        }
    }
}

void TestMainWindowKeys::keptImageIsShownOnlyToTheKeyThatOpenedIt()
{
    QFETCH(QString, story);
    QFETCH(bool, strong);
    QFETCH(QString, kind);
    const QString folder = makeFolder(kind);
    QVERIFY(!folder.isEmpty());
    const QString name = kTarget + (kind == "animation" ? ".gif" : kind == "quick preview" ? ".jpg" : ".png");
    const QString target = folder + "/" + name;

    ScriptedPrompt prompt;
    MessageBoxAnswerer answerer;
    auto window = openMainWindow();
    // Small pictures go to the workers too, as large ones do, so that an animation
    // plays from the bytes a worker had.
    if (kind == "animation")
        window->setPixelsShownAtOnce(100);
    window->NavigateToPath(folder);

    // Leave an image of the protected target in memory, opened with its own key.
    if (story.startsWith("Lock > File")) {
        window->setStrongProtection(strong);
        clickFile(*window, name);
        prompt.answerNext({kFileKey});
        window->LockFile();
        waitForFileCommand(*window);
        settle(*window);
        QVERIFY(IsEncryptedFile(target));
        login(*window, prompt, kOtherKey);
        window->StepFile(1);
    } else {
        if (strong) {
            QVERIFY(testutil::writeFile(target, testutil::strongLockedBytes(testutil::readFile(target), kFileKey)));
        } else {
            QCOMPARE(EncryptFile(target, kFileKey), EncryptResult::Locked);
        }
        if (story.startsWith("opened with its typed key")) {
            prompt.answerNext({kFileKey});
            clickFile(*window, name);
            settle(*window);
            login(*window, prompt, kOtherKey);
            clickFile(*window, kNeighbour);
        } else if (story.startsWith("session with its key")) {
            login(*window, prompt, kFileKey);
            clickFile(*window, name);
            settle(*window);
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
            QCOMPARE(window->PrivacyMode(), 0);
            login(*window, prompt, kOtherKey);
        } else {
            login(*window, prompt, kFileKey);
            // Shown once, so that its key is at hand (a strong one derived), then
            // decoded ahead from its neighbour.
            clickFile(*window, name);
            clickFile(*window, kNeighbour);
            settle(*window);
            window->setPrivacyMode(0);
            login(*window, prompt, kOtherKey);
            clickFile(*window, kNeighbour);
        }
    }
    settle(*window);
    // The picture was on show with its own key before (Lock > File shows it again).
    QCOMPARE(IsEncryptedFile(target), true);
    prompt.forget();

    // Now the key at hand is another one: the file must ask before anything of it
    // is on show, and Cancel leaves the pane empty.
    QStringList onShow;
    connect(window.get(), &frmMain::imageOnShow, this, [&](const QString &path) { onShow << path; });
    bool shownWhileAsked = false;
    prompt.onRequest = [&] { shownWhileAsked = viewer(*window)->hasImage(); };
    prompt.answerNext({kCancel});
    if (story.startsWith("Lock > File"))
        window->StepFile(-1);
    else
        clickFile(*window, name);
    settle(*window);
    QCOMPARE(prompt.prefills, QStringList{kOtherKey});
    QVERIFY(!shownWhileAsked);
    QVERIFY(!viewer(*window)->hasImage());
    QVERIFY2(!onShow.contains(target), qPrintable(onShow.join(", ")));

    // The same file with its own key typed is shown: the rule asks, it does not hide.
    prompt.forget();
    prompt.answerNext({kFileKey});
    clickFile(*window, kNeighbour);
    clickFile(*window, name);
    settle(*window);
    QCOMPARE(prompt.prefills, QStringList{kOtherKey});
    QTRY_VERIFY(viewer(*window)->hasImage());
    QVERIFY(onShow.contains(target));
    QCOMPARE(answerer.texts(), QStringList());
}

QTEST_MAIN(TestMainWindowKeys)
#include "tst_mainwindow_keys.moc"
