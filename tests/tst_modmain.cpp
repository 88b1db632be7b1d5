/*
 * Tests the program-wide helpers: the program's name and folder, MsgBox, SetTopMost and ShellOpen.
 * MessageBoxAnswerer answers each box MsgBox opens and records what it saw, so the call returns
 * without a user. UrlRecorder stands in for the desktop and collects the URLs ShellOpen hands over
 * for its schemes while it is in scope.
 */
#include "MessageBoxAnswerer.h"
#include "TestFiles.h"
#include "UrlRecorder.h"
#include "modMain.h"

#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace testutil;

class TestModMain : public QObject
{
    Q_OBJECT

private slots:
    void programIdentity();
    void msgBox();
    void setTopMost_data();
    void setTopMost();
    void shellOpen();
};

void TestModMain::programIdentity()
{
    // The name is expected to match this test executable's name, and the executable to exist in
    // ProgramFolder.
    QCOMPARE(ProgramName(), QStringLiteral("tst_modmain"));
    QVERIFY(QFile::exists(ProgramFolder() + QLatin1Char('/') + ProgramName()));
}

void TestModMain::msgBox()
{
    QWidget parent;
    parent.show();
    // Enter answers it: OK is the default button.
    MessageBoxAnswerer answerer(QMessageBox::Ok, MessageBoxAnswerer::Press::EnterKey);

    MsgBox(&parent, QStringLiteral("Keys do not match"));

    QCOMPARE(answerer.boxes.size(), 1);
    const SeenMessageBox &box = answerer.boxes.first();
    QCOMPARE(box.title, QStringLiteral("tst_modmain"));
    QCOMPARE(box.text, QStringLiteral("Keys do not match"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttonTexts, QStringList{QStringLiteral("OK")});
}

void TestModMain::setTopMost_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("topMost");

    // Only -1 turns the flag on, so the non-zero value 1 must leave it off.
    QTest::newRow("True") << -1 << true;
    QTest::newRow("1 is not True") << 1 << false;
    QTest::newRow("False") << 0 << false;
}

void TestModMain::setTopMost()
{
    QFETCH(int, flag);
    QFETCH(bool, topMost);

    // Starting once from a top-most window checks that 0 and 1 also clear a flag that was set.
    for (const bool startTopMost : {false, true}) {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (startTopMost)
            SetTopMost(&window, -1);
        SetTopMost(&window, flag);
        QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), topMost);
        // The flag is checked on the widget and on its native window, since a shown window keeps
        // both.
        QCOMPARE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), topMost);
        QVERIFY(window.isVisible());
    }

    // A hidden window stays hidden.
    QWidget hidden;
    SetTopMost(&hidden, flag);
    QCOMPARE(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint), topMost);
    QVERIFY(!hidden.isVisible());
}

void TestModMain::shellOpen()
{
    QTemporaryDir dir;
    {
        // Only https and file URLs are recorded here, matching the two kinds of request below.
        UrlRecorder desktop({QStringLiteral("https"), QStringLiteral("file")});

        ShellOpen(QStringLiteral("https://example.org/help?page=1"));
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/help?page=1"))});

        const QString page = dir.filePath(QStringLiteral("help page.htm"));
        QVERIFY(writeFile(page, {}));
        desktop.opened.clear();
        ShellOpen(page);
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(page)});

        desktop.opened.clear();
        // A local path that does not exist is not handed to the desktop at all.
        ShellOpen(dir.filePath(QStringLiteral("missing.htm")));
        QVERIFY(desktop.opened.isEmpty());
    }

    // Without a desktop to hand them to, requests come back quietly.
    ShellOpen(dir.filePath(QStringLiteral("missing.htm")));
    ShellOpen(QStringLiteral("https://example.org/"));
}

QTEST_MAIN(TestModMain)
#include "tst_modmain.moc"
