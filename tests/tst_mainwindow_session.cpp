// The privacy session of the main window: Session > Login, the Escape key, and
// what the session key does for protected files.

#include "FileListBox.h"
#include "ImageDisplay.h"
#include "KeyPrompt.h"
#include "frmMain.h"
#include "mainwindow_testutil.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace mainwindow_test;

namespace {

const QString kKey = QStringLiteral("session key");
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

private:
    static std::unique_ptr<frmMain> openWindow() { return openMainWindow(); }
    static QAction *login(frmMain &window) { return window.findChild<QAction *>("mnuModePrivacy"); }
    static ImageDisplay *viewer(frmMain &window) { return window.findChild<ImageDisplay *>("IV"); }

    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_folder;
};

void TestMainWindowSession::initTestCase()
{
    QVERIFY(m_config.isValid() && m_folder.isValid() && m_runtime.isValid());
    isolateUserFolders(m_config, m_runtime);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(m_folder.filePath("plain.png")));
    QVERIFY(picture.save(m_folder.filePath("locked.png")));
    QCOMPARE(EncryptFile(m_folder.filePath("locked.png"), kKey), EncryptResult::Locked);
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

    QTest::newRow("closed, Login, key given") << false << "login" << kKey << 1 << kKey << 1 << false;
    QTest::newRow("closed, Login, cancelled") << false << "login" << kCancel << 0 << "" << 1 << false;
    QTest::newRow("open, Login ends it") << true << "login" << kKey << 0 << "" << 0 << true;
    QTest::newRow("open, Escape ends it") << true << "escape" << kKey << 0 << "" << 0 << true;
    QTest::newRow("closed, Escape") << false << "escape" << kKey << 0 << "" << 0 << true;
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

    ScriptedPrompt prompt;
    auto window = openWindow();
    if (openFirst) {
        prompt.answerNext({kKey});
        login(*window)->trigger();
        QCOMPARE(window->PrivacyMode(), 1);
        prompt.forget();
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

QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindow_session.moc"
