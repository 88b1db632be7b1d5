/*
 * Tests the about dialog. It checks the version line, the captions and texts against the build's
 * EXPECTED_ macros, that OK accepts exec(), and that clicking the web address sends it to the
 * desktop handler. It also tests System Info: PATH is pointed at a temporary folder holding at
 * most one script, and the button either runs that script or shows a message box, which
 * MessageBoxAnswerer records and answers.
 */
#include "MessageBoxAnswerer.h"
#include "TestFiles.h"
#include "UrlRecorder.h"
#include "frmAbout.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace testutil;

namespace {

// The dialog's message when it starts no system information program; compared whole.
const QString kUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

// Points PATH at one folder for the life of the object.
class PathOverride
{
public:
    explicit PathOverride(const QString &folder) : m_saved(qgetenv("PATH"))
    {
        // With only this folder on PATH, the dialog can find only the program a test row puts
        // there.
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

// The label must exist: findChild gives null for an unknown name, and text() is then called on it.
QString label(const frmAbout &about, const char *name)
{
    return about.findChild<QLabel *>(name)->text();
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void versionLine_data();
    void versionLine();
    void captionsAndTexts();
    void okCloses();
    void webAddressOpensOnClick();
    void sysInfo_data();
    void sysInfo();
};

void TestAbout::versionLine_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("line");

    QTest::newRow("1.0.0") << 1 << 0 << 0 << "Version 1.0.0";
    // Each number is printed as it is, with no padding to a fixed width.
    QTest::newRow("no padding") << 2 << 10 << 305 << "Version 2.10.305";
}

void TestAbout::versionLine()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, line);
    QCOMPARE(VersionLine(major, minor, revision), line);
}

void TestAbout::captionsAndTexts()
{
    frmAbout about;
    // The title and labels use the application name, which here is the test executable's name.
    QCOMPARE(about.windowTitle(), QStringLiteral("About tst_about"));
    QCOMPARE(label(about, "lblTitle"), QStringLiteral("tst_about"));
    QCOMPARE(label(about, "lblVersion"), QStringLiteral("Version " EXPECTED_VERSION));
    QVERIFY(!label(about, "lblDescription").isEmpty());
    QVERIFY(!label(about, "lblDisclaimer").isEmpty());
    // What each format protects against, named by its version.
    for (const char *fact : {"\"001\"", "40-bit", "\"002\"", "Argon2id", "authenticated", "names, sizes and dates"})
        QVERIFY2(label(about, "lblProtection").contains(QLatin1String(fact)), fact);
    QVERIFY(label(about, "Label2").contains(QStringLiteral(EXPECTED_WEB_ADDRESS)));
    QCOMPARE(about.findChild<QPushButton *>("cmdOK")->text(), QStringLiteral("OK"));
    QVERIFY(about.findChild<QPushButton *>("cmdOK")->isDefault());
    QCOMPARE(about.findChild<QPushButton *>("cmdSysInfo")->text(), QStringLiteral("&System Info..."));
    QVERIFY(about.findChild<QLabel *>("picIcon"));
    QVERIFY(about.isModal());
    const QRect screen = about.screen()->geometry();
    // The dialog is expected to be centred on its screen, each half rounded down separately: for a
    // 1920-wide screen and a 400-wide dialog, x = 960 − 200 = 760.
    QCOMPARE(about.pos(), QPoint(screen.width() / 2 - about.width() / 2,
                                 screen.height() / 2 - about.height() / 2));
}

void TestAbout::okCloses()
{
    frmAbout about;
    // A zero-delay timer fires only once exec() has started its event loop, so the click reaches
    // the dialog while it is shown.
    QTimer::singleShot(0, &about, [&] {
        QTest::mouseClick(about.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    });
    QCOMPARE(about.exec(), int(QDialog::Accepted));
    QVERIFY(!about.isVisible());
}

void TestAbout::webAddressOpensOnClick()
{
    const QUrl address(QStringLiteral(EXPECTED_WEB_ADDRESS));
    // Only the address's scheme is taken over, so the click lands in desktop.opened instead of
    // reaching the desktop.
    UrlRecorder desktop({address.scheme()});

    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *link = about.findChild<QLabel *>("Label2");
    // The address is the label's only text, drawn from its left edge.
    const QPoint onText(link->contentsRect().left() + 5, link->height() / 2);
    QTest::mouseClick(link, Qt::LeftButton, {}, onText);

    QCOMPARE(desktop.opened, QList<QUrl>{address});
}

void TestAbout::sysInfo_data()
{
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("started");

    // The script's first command creates an empty file named after the script plus ".started", the
    // only sign that it really ran.
    const QByteArray recordsStart = "#!/bin/sh\n: > \"$0.started\"\n";
    // started is true only for a known program name that is executable and can run; every other
    // row expects the unavailable box.
    QTest::newRow("none installed") << QString() << QByteArray() << true << false;
    QTest::newRow("hardinfo") << "hardinfo" << recordsStart << true << true;
    QTest::newRow("kinfocenter") << "kinfocenter" << recordsStart << true << true;
    QTest::newRow("not executable") << "hardinfo" << recordsStart << false << false;
    QTest::newRow("fails to start") << "hardinfo" << QByteArray("#!/nonexistent/interpreter\n") << true
                                    << false;
    QTest::newRow("unrelated program") << "sysinfo-not-known" << recordsStart << true << false;
}

void TestAbout::sysInfo()
{
    QFETCH(QString, programName);
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    QFETCH(bool, started);

    QTemporaryDir bin;
    QString program;
    if (!programName.isEmpty()) {
        program = bin.filePath(programName);
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(writeFile(program, script));
        QVERIFY(QFile::setPermissions(program, permissions));
    }
    // Declared after bin, so PATH is restored before the folder is removed.
    PathOverride path(bin.path());

    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Set up before the click: when a box opens, its exec() runs a nested event loop, and the
    // answerer's timer fires there to answer with a mouse click.
    MessageBoxAnswerer answerer(QMessageBox::Ok, MessageBoxAnswerer::Press::MouseClick);
    QTest::mouseClick(about.findChild<QPushButton *>("cmdSysInfo"), Qt::LeftButton);

    if (started) {
        // Polled, because the program runs on its own and the marker file appears only once the
        // script has started.
        QTRY_VERIFY(QFile::exists(program + QLatin1String(".started")));
        QVERIFY(answerer.boxes.isEmpty());
    } else {
        // Exactly one box, with the application name as its title.
        QCOMPARE(answerer.texts(), QStringList{kUnavailable});
        QCOMPARE(answerer.titles(), QStringList{QStringLiteral("tst_about")});
    }
    QVERIFY(about.isVisible());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
