/*
 * Drives frmProgress through Initialize, Update, Destroy and CancelRequested, and looks up the
 * child widgets it must own by object name. Initialize with a range shows a centred, stay-on-top
 * tool window; each Update moves the bar and sets the message and the "n of max" count; Destroy
 * hides the window and drops the stay-on-top flag. Further cases check that an empty range shows
 * nothing, that out-of-range steps keep the bar, that no call runs events while painting still
 * happens through the event loop, and that Cancel or Escape is recorded at once.
 */
#include "frmProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// Twips to pixels at the primary screen's logical DPI, 1440 twips per inch: px(1440) is 96 at 96
// dpi.
int px(int twips)
{
    return qRound(twips * QGuiApplication::primaryScreen()->logicalDotsPerInch() / 1440.0);
}

QString message(const frmProgress &window)
{
    return window.findChild<QLabel *>(QStringLiteral("Label1"))->text();
}

QString count(const frmProgress &window)
{
    return window.findChild<QLabel *>(QStringLiteral("lblCount"))->text();
}

QPushButton *cancelButton(const frmProgress &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
}

QProgressBar *bar(const frmProgress &window)
{
    return window.findChild<QProgressBar *>(QStringLiteral("pbar"));
}

// Reads the window flag only; it does not ask the window system whether the window actually stays
// on top.
bool topMost(const QWidget &window)
{
    return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Counts paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Counts the event and passes it on, so painting itself is not affected.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void designedWindow();
    void stepsThroughAJob();
    void nothingToDoShowsNothing();
    void updateOutsideTheRangeKeepsTheBar_data();
    void updateOutsideTheRangeKeepsTheBar();
    void updateLetsNoEventRun();
    void drawnByTheEventLoop();
    void cancelIsTakenAtOnce_data();
    void cancelIsTakenAtOnce();
};

void TestProgress::designedWindow()
{
    frmProgress window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Processing"));
    QVERIFY(window.isWindow());
    // A tool window keeps out of the task bar.
    QCOMPARE(window.windowType(), Qt::Tool);
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Taller than the first design, to hold the count and the Cancel button.
    QCOMPARE(window.minimumSize(), QSize(px(5670), px(1440)));
    QCOMPARE(window.maximumSize(), window.minimumSize());
    QCOMPARE(window.findChild<QLabel *>("Label1")->geometry(), QRect(px(135), px(135), px(5325), px(255)));
    QCOMPARE(bar(window)->geometry(), QRect(px(225), px(480), px(5235), px(315)));
    QCOMPARE(cancelButton(window)->text(), QStringLiteral("Cancel"));
    // The Cancel button must lie wholly inside the fixed-size window.
    QVERIFY(window.rect().contains(cancelButton(window)->geometry()));
    QVERIFY(message(window).isEmpty());
    QVERIFY(!window.CancelRequested());
    QVERIFY(!window.isVisible());
}

void TestProgress::stepsThroughAJob()
{
    frmProgress window;
    // Arguments as used here: minimum, maximum, title, message text and starting value.
    window.Initialize(0, 3, QStringLiteral("Locking Files"), QString(), 0);

    QVERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Locking Files"));
    QVERIFY(topMost(window));
    const QRect screen = window.screen()->geometry();
    // Centred with integer halves: on a 1920-wide screen a 378 px window (5670 twips at 96 dpi)
    // gets x = 960 - 189 = 771.
    QCOMPARE(window.pos(), QPoint(screen.width() / 2 - window.width() / 2,
                                  screen.height() / 2 - window.height() / 2));
    QCOMPARE(bar(window)->minimum(), 0);
    QCOMPARE(bar(window)->maximum(), 3);
    QCOMPARE(bar(window)->value(), 0);
    QVERIFY(message(window).isEmpty());
    // Before any step, the count shows the starting value against the maximum.
    QCOMPARE(count(window), QStringLiteral("0 of 3"));

    const QStringList files{"a.jpg", "b.png", "c.gif"};
    for (int i = 0; i < files.size(); ++i) {
        window.Update(files[i], 1);
        QCOMPARE(bar(window)->value(), i + 1);
        QCOMPARE(message(window), files[i]);
        QCOMPARE(count(window), QStringLiteral("%1 of 3").arg(i + 1));
        QVERIFY(window.isVisible());
        QVERIFY(topMost(window));
    }

    // Destroy returns 0, and the window object stays usable, hidden and no longer stay-on-top.
    QCOMPARE(window.Destroy(), 0);
    QVERIFY(!window.isVisible());
    QVERIFY(!topMost(window));
}

void TestProgress::nothingToDoShowsNothing()
{
    frmProgress window;
    // Equal minimum and maximum (0 and 0) mean there is nothing to do: the window is not shown,
    // not made topmost, and keeps its default title.
    window.Initialize(0, 0, QStringLiteral("Locking Files"), QStringLiteral("none"), 0);
    QVERIFY(!window.isVisible());
    QVERIFY(!topMost(window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Processing"));

    // An Update on such a window still does not show it.
    window.Update(QStringLiteral("x"), 1);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.Destroy(), 0);
    QVERIFY(!window.isVisible());
}

void TestProgress::updateOutsideTheRangeKeepsTheBar_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("value");

    // Range 0..2: 1 + 1 reaches the maximum and is taken; 1 + 2 = 3 would pass it, so the bar
    // stays at 1; 0 - 1 = -1 is below the minimum, so the bar stays at 0.
    QTest::newRow("to the maximum") << 1 << 1 << 2;
    QTest::newRow("past the maximum") << 1 << 2 << 1;
    QTest::newRow("below the minimum") << 0 << -1 << 0;
}

void TestProgress::updateOutsideTheRangeKeepsTheBar()
{
    QFETCH(int, start);
    QFETCH(int, increment);
    QFETCH(int, value);

    frmProgress window;
    window.Initialize(0, 2, QStringLiteral("Processing"), QStringLiteral("first"), start);
    window.Update(QStringLiteral("next"), increment);
    QCOMPARE(bar(window)->value(), value);
    // The message changes even when the value is refused.
    QCOMPARE(message(window), QStringLiteral("next"));
    window.Destroy();
}

// The job runs on another thread and the caller stays in the event loop: the window
// never runs events inside a call, so its caller is never entered again meanwhile.
void TestProgress::updateLetsNoEventRun()
{
    frmProgress window;
    bool ran = false;
    // Queued before any window call, so if Initialize or Update processed events, ran would
    // already be true.
    QTimer::singleShot(0, &window, [&] { ran = true; });
    window.Initialize(0, 2, QStringLiteral("Processing"), QString(), 0);
    window.Update(QStringLiteral("a.jpg"), 1);
    QVERIFY(!ran);
    // QTRY_VERIFY spins the event loop, so once control is back there the queued timer does fire.
    QTRY_VERIFY(ran);
    window.Destroy();
}

void TestProgress::drawnByTheEventLoop()
{
    frmProgress window;
    // The filters are installed before Initialize, so the first paints after showing are counted.
    PaintCounter barPaints(bar(window));
    PaintCounter labelPaints(window.findChild<QLabel *>("Label1"));
    window.Initialize(0, 5, QStringLiteral("Processing"), QStringLiteral("a.jpg"), 0);
    QTRY_VERIFY(barPaints.paints > 0 && labelPaints.paints > 0);
    // Each step is drawn as well, with nothing but the event loop running.
    const int labelBefore = labelPaints.paints;
    window.Update(QStringLiteral("b.png"), 1);
    // The repaint for the new message has to come from the event loop that QTRY_VERIFY runs.
    QTRY_VERIFY(labelPaints.paints > labelBefore);
    window.Destroy();
}

void TestProgress::cancelIsTakenAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "click";
    QTest::newRow("Escape key") << "escape";
}

void TestProgress::cancelIsTakenAtOnce()
{
    QFETCH(QString, how);
    frmProgress window;
    window.Initialize(0, 3, QStringLiteral("Processing"), QString(), 0);
    window.Update(QStringLiteral("a.jpg"), 1);
    QVERIFY(!window.CancelRequested());

    // Taken when it is pressed, while the step shown is still in hand; the job asks
    // for it before its next step.
    if (how == QLatin1String("click"))
        QTest::mouseClick(cancelButton(window), Qt::LeftButton);
    else
        QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.CancelRequested());
    // Pressed once is enough: the button says so by giving way.
    QVERIFY(!cancelButton(window)->isEnabled());
    // The window shows its step until the job is done with it.
    QVERIFY(window.isVisible());
    QCOMPARE(message(window), QStringLiteral("a.jpg"));
    QCOMPARE(count(window), QStringLiteral("1 of 3"));
    window.Destroy();
}

// The moc include builds the meta-object code for TestProgress, which is declared in this file.
QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
