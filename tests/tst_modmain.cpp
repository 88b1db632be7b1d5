#include "modMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Records the URLs the desktop is asked to open, in place of the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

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
    QCOMPARE(ProgramName(), QStringLiteral("tst_modmain"));
    QVERIFY(QFile::exists(ProgramFolder() + QLatin1Char('/') + ProgramName()));
}

void TestModMain::msgBox()
{
    QWidget parent;
    parent.show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QList<QAbstractButton *> buttons;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    poll.start(10);

    MsgBox(&parent, QStringLiteral("Keys do not match"));

    QCOMPARE(title, QStringLiteral("tst_modmain"));
    QCOMPARE(text, QStringLiteral("Keys do not match"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("OK"));
}

void TestModMain::setTopMost_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("topMost");

    QTest::newRow("True") << -1 << true;
    QTest::newRow("1 is not True") << 1 << false;
    QTest::newRow("False") << 0 << false;
}

void TestModMain::setTopMost()
{
    QFETCH(int, flag);
    QFETCH(bool, topMost);

    for (const bool startTopMost : {false, true}) {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (startTopMost)
            SetTopMost(&window, -1);
        SetTopMost(&window, flag);
        QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), topMost);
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
    UrlRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

    ShellOpen(QStringLiteral("https://example.org/help?page=1"));
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/help?page=1"))});

    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("help page.htm"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    desktop.opened.clear();
    ShellOpen(page);
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(page)});

    desktop.opened.clear();
    ShellOpen(dir.filePath(QStringLiteral("missing.htm")));
    QVERIFY(desktop.opened.isEmpty());

    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // Without a desktop to hand them to, requests come back quietly.
    ShellOpen(dir.filePath(QStringLiteral("missing.htm")));
    ShellOpen(QStringLiteral("https://example.org/"));
}

QTEST_MAIN(TestModMain)
#include "tst_modmain.moc"
