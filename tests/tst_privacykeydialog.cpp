/*
 * Runs the privacy key dialog's modal GetKey while a KeyDialogUser, built just before the call,
 * plays the user from timers that fire inside the dialog's own event loop. Each getKey row gives
 * an offered key, single or double entry and a list of steps. It then compares the return code (0
 * for OK, 2 for any other way out), the key written back and the log of message boxes, focus and
 * box texts the user saw. Other cases check that both boxes are zeroed in place before GetKey
 * returns, the fixed design and twip layout, how PromptForKey is routed, and how subject and
 * notice lines push the designed controls down.
 */
#include "DialogKeyPrompt.h"
#include "KeyPrompt.h"
#include "MessageBoxAnswerer.h"
#include "frmPrivacyKeyDialog.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using testutil::MessageBoxAnswerer;

namespace {

// Message box texts the dialog must show. The log is compared against them exactly, so any change
// of wording in the dialog has to be made here as well.
const QString kKeyTooShort = QStringLiteral("Key must be at least 1 character long");
const QString kKeysDoNotMatch = QStringLiteral("Keys do not match");
const QString kKeyNotUsable = QStringLiteral(
    "The privacy key contains characters that cannot be used in a key. "
    "Please use other characters.");

// Plays a user at the modal key dialog: once its first-focus timer has run, it
// carries out one step at a time, through the window system like real input, and
// answers the message boxes that come up. What it sees goes into log:
//   "msg:<text>"          a message box (answered with OK)
//   "focus:<name>"        step "focus": the widget that has the keyboard focus
//   "boxes:<k1>|<k2>"     step "boxes": the texts of both key boxes
// Step "hold" keeps the texts of both key boxes in held, as copies that share the
// boxes' own buffers.
// Steps: "type:<text>", "tab", "enter", "escape", "close" (the close box),
// "click:<button>", "focus", "boxes", and "layout", which keeps the geometry of
// every visible child and the window's size in layout and windowSize.
class KeyDialogUser : public QObject
{
public:
    // The answerer is set to press OK with a mouse click. Polling starts at once but acts only
    // while a frmPrivacyKeyDialog is the active modal widget, so the user can be built before
    // GetKey is called.
    explicit KeyDialogUser(QStringList steps)
        : m_steps(std::move(steps)), m_messageBoxes(QMessageBox::Ok, MessageBoxAnswerer::Press::MouseClick)
    {
        // Message boxes reach the log only through this hook, ahead of the answer.
        m_messageBoxes.beforeAnswer = [this](QMessageBox *box) { log << QStringLiteral("msg:") + box->text(); };
        connect(&m_poll, &QTimer::timeout, this, &KeyDialogUser::poll);
        // A 10 ms poll paces the steps: at most one step is scheduled per tick, and no tick
        // schedules another while one is still running.
        m_poll.start(10);
        // Never let a test hang on a dialog that does not close.
        QTimer::singleShot(10000, this, &KeyDialogUser::giveUp);
    }

    // What the user saw, in order. It is compared whole against each row's list, so an unexpected
    // message box or a "timeout" entry fails the test.
    QStringList log;
    // Filled by the "hold" step with the text of txtKey, then txtKey2.
    QStringList held;
    // Set once a poll finds the dialog visible and active, so a test can tell that the steps had a
    // dialog to act on.
    bool dialogSeen = false;
    // Geometry of each visible direct child, keyed by object name, from the "layout" step. Hidden
    // children are left out, so a name being present means the widget was shown.
    QHash<QString, QRect> layout;
    QSize windowSize;

private:
    void poll()
    {
        // Any other modal window, such as a message box, makes the cast null and the tick is
        // skipped; message boxes are left to the answerer.
        auto *dialog = qobject_cast<frmPrivacyKeyDialog *>(QApplication::activeModalWidget());
        if (m_busy || !dialog || !dialog->isVisible() || m_steps.isEmpty())
            return;
        // The offscreen platform has no window manager to give the activation back
        // to the dialog when a message box closes: do its part, and wait for it like
        // a user before the next key goes in.
        if (!dialog->isActiveWindow()) {
            dialog->activateWindow();
            return;
        }
        dialogSeen = true;
        // tmrDoubleEntry is the dialog's single-shot start timer (100 ms, see designedWindow).
        // Steps wait until it has run so that its first-focus change comes before any typing.
        if (dialog->findChild<QTimer *>(QStringLiteral("tmrDoubleEntry"))->isActive())
            return;
        // A step may open a message box and wait in its event loop; Qt does not
        // fire a timer again while its handler runs, so steps run outside it.
        m_busy = true;
        // The step is taken off the list now, and the dialog is held by QPointer so that one
        // deleted before the zero-time timer fires is skipped. m_busy stays set until the step has
        // returned, including any message box loop it opens.
        QTimer::singleShot(0, this, [this, dialog = QPointer(dialog), step = m_steps.takeFirst()] {
            if (dialog)
                perform(dialog, step);
            m_busy = false;
        });
    }

    // Input goes to the dialog's QWindow rather than to a widget, so the application's focus
    // handling and the dialog's own key handling decide where it lands.
    void perform(frmPrivacyKeyDialog *dialog, const QString &step)
    {
        QWindow *window = dialog->windowHandle();
        if (step.startsWith(QLatin1String("type:"))) {
            // Each character is sent as its own key click that carries only text, with
            // Qt::Key_unknown. This lets characters such as Ω or 鍵 reach the box without a key
            // code for them.
            for (const QChar ch : step.mid(5))
                QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
        } else if (step == QLatin1String("tab")) {
            QTest::keyClick(window, Qt::Key_Tab);
        } else if (step == QLatin1String("enter")) {
            QTest::keyClick(window, Qt::Key_Return);
        } else if (step == QLatin1String("escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (step == QLatin1String("close")) {
            // Closing the window handle delivers a close event, as the close box does, rather than
            // calling the dialog's reject.
            window->close();
        } else if (step.startsWith(QLatin1String("click:"))) {
            // The object name after "click:" picks the button, for example "click:cmdOK" or
            // "click:cmdCancel".
            QTest::mouseClick(dialog->findChild<QPushButton *>(step.mid(6)), Qt::LeftButton);
        } else if (step == QLatin1String("focus")) {
            const QWidget *focus = QApplication::focusWidget();
            log << QStringLiteral("focus:") + (focus ? focus->objectName() : QStringLiteral("none"));
        } else if (step == QLatin1String("layout")) {
            windowSize = dialog->size();
            // Only direct children are taken, so widgets nested inside them never appear in
            // layout.
            for (const QWidget *child : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible())
                    layout.insert(child->objectName(), child->geometry());
            }
        } else if (step == QLatin1String("hold")) {
            // These copies outlive GetKey, so an in-place wipe of the boxes' buffers shows up in
            // them afterwards.
            held << dialog->findChild<QLineEdit *>(QStringLiteral("txtKey"))->text()
                 << dialog->findChild<QLineEdit *>(QStringLiteral("txtKey2"))->text();
        } else if (step == QLatin1String("boxes")) {
            log << QStringLiteral("boxes:%1|%2")
                       .arg(dialog->findChild<QLineEdit *>(QStringLiteral("txtKey"))->text(),
                            dialog->findChild<QLineEdit *>(QStringLiteral("txtKey2"))->text());
        } else {
            // An unknown step aborts the run rather than being ignored, so a misspelt step cannot
            // pass quietly.
            qFatal("unknown step %s", qPrintable(step));
        }
    }

    // Fires 10 s after construction. It rejects every modal dialog in turn, message boxes
    // included, so GetKey returns and the test fails on its comparisons with "timeout" in the log
    // instead of hanging.
    void giveUp()
    {
        log << QStringLiteral("timeout");
        m_steps.clear();
        while (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            modal->reject();
    }

    QStringList m_steps;
    MessageBoxAnswerer m_messageBoxes;
    QTimer m_poll;
    bool m_busy = false;
};

// Logical DPI of the primary screen, used both by px and by the expected-DPI check in layout.
double screenDpi()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInch();
}

// Converts twips (1440 per inch) to pixels, rounded to nearest. At 96 dpi px(5340) = 5340 * 96 /
// 1440 = 356; at 120 dpi it is 445.
int px(int twips)
{
    return qRound(twips * screenDpi() / 1440.0);
}

} // namespace

class TestPrivacyKeyDialog : public QObject
{
    Q_OBJECT

private slots:
    void getKey_data();
    void getKey();
    void keyBoxesAreWipedWhenTheDialogAnswers_data();
    void keyBoxesAreWipedWhenTheDialogAnswers();
    void designedWindow();
    void layout_data();
    void layout();
    void promptGoesThroughInstalledPromptOrDialog();
    void infoLinesAboveTheBoxes_data();
    void infoLinesAboveTheBoxes();
};

// Columns: the key passed in, double entry or not, text put in txtKey2 before GetKey, the user's
// steps, the expected return code, the key left in the argument, and the expected log.
void TestPrivacyKeyDialog::getKey_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("doubleEntry");
    QTest::addColumn<QString>("secondBoxBefore");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("log");

    // An empty string stands for no offered key, no preset second box, and the key cleared on
    // cancel.
    const QString none;
    const QStringList noLog;

    // Single entry.
    QTest::newRow("single: typed key, Enter")
        << none << false << none << QStringList{"type:Secret 1", "enter"} << 0 << "Secret 1" << noLog;
    QTest::newRow("single: OK button")
        << none << false << none << QStringList{"type:k", "click:cmdOK"} << 0 << "k" << noLog;
    // Enter on an empty box shows the too-short message and puts focus back in txtKey, after which
    // the typed key is taken.
    QTest::newRow("single: empty refused, then typed")
        << none << false << none << QStringList{"enter", "focus", "type:k", "enter"} << 0 << "k"
        << QStringList{"msg:" + kKeyTooShort, "focus:txtKey"};
    // The offered key fills txtKey, and Enter alone accepts it.
    QTest::newRow("single: offered key, just Enter")
        << "offered" << false << none << QStringList{"focus", "enter"} << 0 << "offered"
        << QStringList{"focus:txtKey"};
    // txtKey2 is preset, but single entry compares nothing against it, so the typed abc is
    // returned.
    QTest::newRow("single: second box never consulted")
        << none << false << "something else" << QStringList{"type:abc", "enter"} << 0 << "abc" << noLog;
    // Single entry takes characters that the double-entry rows further down refuse.
    QTest::newRow("single: any character accepted")
        << none << false << none << QStringList{"type:kΩy鍵", "enter"} << 0 << "kΩy鍵" << noLog;

    // Double entry.
    QTest::newRow("double: both match")
        << none << true << none << QStringList{"focus", "type:abc", "tab", "type:abc", "enter"} << 0
        << "abc" << QStringList{"focus:txtKey"};
    // With both boxes empty, too short is reported rather than a mismatch, and the dialog stays
    // open until Escape.
    QTest::newRow("double: both empty says too short")
        << none << true << none << QStringList{"enter", "escape"} << 2 << none
        << QStringList{"msg:" + kKeyTooShort};
    QTest::newRow("double: first empty says too short")
        << none << true << none << QStringList{"tab", "type:abc", "enter", "focus", "escape"} << 2
        << none << QStringList{"msg:" + kKeyTooShort, "focus:txtKey"};
    QTest::newRow("double: second empty")
        << none << true << none << QStringList{"type:abc", "enter", "focus", "boxes", "escape"} << 2
        << none << QStringList{"msg:" + kKeysDoNotMatch, "focus:txtKey", "boxes:abc|"};
    // The comparison is case-sensitive. After the mismatch both boxes keep what was typed, and
    // focus returns to txtKey.
    QTest::newRow("double: case differs")
        << none << true << none
        << QStringList{"type:abc", "tab", "type:ABC", "enter", "focus", "boxes", "escape"} << 2 << none
        << QStringList{"msg:" + kKeysDoNotMatch, "focus:txtKey", "boxes:abc|ABC"};
    // Tab focus selects a QLineEdit's whole text, so typing abc in txtKey2 replaces abd and the
    // pair then matches.
    QTest::newRow("double: corrected after mismatch")
        << none << true << none
        << QStringList{"type:abc", "tab", "type:abd", "enter", "tab", "type:abc", "enter"} << 0
        << "abc" << QStringList{"msg:" + kKeysDoNotMatch};
    // In double entry the offered key fills only txtKey, and focus starts in txtKey2, where the
    // user types it again.
    QTest::newRow("double: offered key, focus in second box")
        << "secret" << true << none << QStringList{"focus", "boxes", "type:secret", "enter"} << 0
        << "secret" << QStringList{"focus:txtKey2", "boxes:secret|"};
    // Enter without retyping compares secret with an empty second box, which gives a mismatch.
    QTest::newRow("double: offered key must be typed again")
        << "secret" << true << none << QStringList{"enter", "escape"} << 2 << none
        << QStringList{"msg:" + kKeysDoNotMatch};
    // é, € and ß pass the double-entry check, while the Ω in the next row is refused with the
    // not-usable message and both boxes kept.
    QTest::newRow("double: code page characters accepted")
        << none << true << none << QStringList{"type:é€ß", "tab", "type:é€ß", "enter"} << 0 << "é€ß"
        << noLog;
    QTest::newRow("double: characters outside the code page refused")
        << none << true << none
        << QStringList{"type:kΩy", "tab", "type:kΩy", "enter", "focus", "boxes", "escape"} << 2 << none
        << QStringList{"msg:" + kKeyNotUsable, "focus:txtKey", "boxes:kΩy|kΩy"};
    // Tab cycles txtKey, txtKey2, cmdOK, cmdCancel and back to txtKey.
    QTest::newRow("double: tab order")
        << none << true << none
        << QStringList{"focus", "tab", "focus", "tab", "focus", "tab", "focus", "tab", "focus", "escape"}
        << 2 << none
        << QStringList{"focus:txtKey", "focus:txtKey2", "focus:cmdOK", "focus:cmdCancel", "focus:txtKey"};

    // Every way out without OK gives 2 and an empty key.
    QTest::newRow("Escape discards the offered key")
        << "secret" << false << none << QStringList{"escape"} << 2 << none << noLog;
    QTest::newRow("close box discards the offered key")
        << "secret" << false << none << QStringList{"close"} << 2 << none << noLog;
    QTest::newRow("close box in double entry")
        << "secret" << true << none << QStringList{"type:secret", "close"} << 2 << none << noLog;
    // Cancel discards even a matching pair of typed keys.
    QTest::newRow("Cancel button discards the typed key")
        << none << true << none << QStringList{"type:abc", "tab", "type:abc", "click:cmdCancel"} << 2
        << none << noLog;
}

// The user exists before GetKey starts its modal loop, and GetKey returns only when a step closes
// the dialog or giveUp rejects it.
void TestPrivacyKeyDialog::getKey()
{
    QFETCH(QString, offered);
    QFETCH(bool, doubleEntry);
    QFETCH(QString, secondBoxBefore);
    QFETCH(QStringList, steps);
    QFETCH(int, result);
    QFETCH(QString, key);
    QFETCH(QStringList, log);

    frmPrivacyKeyDialog dialog;
    // Preset before GetKey so that the rows can show single entry ignoring the second box.
    dialog.findChild<QLineEdit *>(QStringLiteral("txtKey2"))->setText(secondBoxBefore);
    KeyDialogUser user(steps);

    QString keyArgument = offered;
    QCOMPARE(dialog.GetKey(keyArgument, doubleEntry), result);
    // Without this check, a run whose steps never reached the dialog could still match an empty
    // expected log.
    QVERIFY(user.dialogSeen);
    QCOMPARE(user.log, log);
    // GetKey writes its result into the argument, which is emptied on every kind of cancel.
    QCOMPARE(keyArgument, key);
    QVERIFY(!dialog.isVisible());
}

// The hold step comes just before the closing step in each row, so the held copies share exactly
// the text that is later wiped.
void TestPrivacyKeyDialog::keyBoxesAreWipedWhenTheDialogAnswers_data()
{
    QTest::addColumn<bool>("doubleEntry");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("key");

    const QString typed = QStringLiteral("s3cret k\u00e9y");
    QTest::newRow("single entry, OK") << false << QString() << QStringList{"type:" + typed, "hold", "enter"} << 0
                                      << typed;
    QTest::newRow("double entry, OK")
        << true << QString() << QStringList{"type:" + typed, "tab", "type:" + typed, "hold", "enter"} << 0 << typed;
    // The offered key fills txtKey and is typed again into txtKey2, so both held texts are
    // non-empty.
    QTest::newRow("offered key confirmed")
        << true << QStringLiteral("offered") << QStringList{"type:offered", "hold", "enter"} << 0
        << QStringLiteral("offered");
    QTest::newRow("Escape") << false << QString() << QStringList{"type:" + typed, "hold", "escape"} << 2
                            << QString();
    QTest::newRow("close box") << true << QStringLiteral("offered")
                               << QStringList{"type:" + typed, "hold", "close"} << 2 << QString();
}

void TestPrivacyKeyDialog::keyBoxesAreWipedWhenTheDialogAnswers()
{
    QFETCH(bool, doubleEntry);
    QFETCH(QString, offered);
    QFETCH(QStringList, steps);
    QFETCH(int, result);
    QFETCH(QString, key);

    // The caller's own strings are never reached by the wipe.
    QString keyArgument = QString(offered.constData(), offered.size());
    // keyArgument is built from raw characters, so it owns a buffer not shared with the row's
    // data. callersCopy then shares that buffer, so an in-place overwrite of the passed string
    // would make callersCopy differ from offered.
    const QString callersCopy = keyArgument;
    KeyDialogUser user(steps);
    {
        // The dialog lives only inside this block: the boxes are checked while it exists, and the
        // held copies after it is gone.
        frmPrivacyKeyDialog dialog;
        QCOMPARE(dialog.GetKey(keyArgument, doubleEntry), result);
        // Emptied before GetKey returns, not only when the dialog goes.
        for (const char *name : {"txtKey", "txtKey2"})
            QVERIFY(dialog.findChild<QLineEdit *>(name)->text().isEmpty());
    }
    QCOMPARE(keyArgument, key);
    QCOMPARE(callersCopy, offered);
    // What the boxes held was overwritten where it was: copies that shared it now
    // hold as many zeros.
    QCOMPARE(user.held.size(), 2);
    // A non-empty first text keeps the zero check from passing on empty strings. In "double entry,
    // OK", for example, each held text had the 10 characters of s3cret kéy and must now be 10 NUL
    // characters.
    QVERIFY(!user.held.first().isEmpty());
    for (const QString &text : std::as_const(user.held))
        QCOMPARE(text, QString(text.size(), QChar(0)));
}

void TestPrivacyKeyDialog::designedWindow()
{
    frmPrivacyKeyDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Privacy Key"));
    QVERIFY(!dialog.DoubleEntry());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Equal minimum and maximum sizes make the window fixed size.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    const auto label = [&](const char *name) { return dialog.findChild<QLabel *>(name)->text(); };
    QCOMPARE(label("Label1"), QStringLiteral("Please Enter Your Privacy Key"));
    QCOMPARE(label("Label2"), QStringLiteral("Please Re-Enter Your Privacy Key"));

    for (const char *name : {"txtKey", "txtKey2"}) {
        const auto *box = dialog.findChild<QLineEdit *>(name);
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QVERIFY(box->text().isEmpty());
        // The limit must be above QLineEdit's default of 32767 characters, so long keys are not
        // cut short.
        QVERIFY(box->maxLength() > 100000);
    }
    const auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    const auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    // OK being the default button is what lets Enter accept in the getKey rows.
    QVERIFY(ok->isDefault());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(!cancel->isDefault());

    const auto *timer = dialog.findChild<QTimer *>(QStringLiteral("tmrDoubleEntry"));
    // The start timer is already running after construction, single-shot at 100 ms. KeyDialogUser
    // waits for it before acting.
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 100);
}

// Expected client height and button top, in twips. Single entry puts the buttons at 1560 twips
// (104 px at 96 dpi) instead of 2520 (168 px), and takes its height from 2805 less the class's
// FrameHeightTwips.
void TestPrivacyKeyDialog::layout_data()
{
    QTest::addColumn<bool>("doubleEntry");
    QTest::addColumn<int>("clientHeightTwips");
    QTest::addColumn<int>("buttonTopTwips");

    QTest::newRow("double entry: as designed") << true << 3105 << 2520;
    QTest::newRow("single entry: second box gone")
        << false << 2805 - frmPrivacyKeyDialog::FrameHeightTwips << 1560;
}

void TestPrivacyKeyDialog::layout()
{
    QFETCH(bool, doubleEntry);
    QFETCH(int, clientHeightTwips);
    QFETCH(int, buttonTopTwips);

    // A second run of this test uses a 120 dpi screen (see tests/dialogs.cmake).
    if (qEnvironmentVariableIsSet("MURKGLASS_EXPECT_DPI"))
        QCOMPARE(screenDpi(), qEnvironmentVariable("MURKGLASS_EXPECT_DPI").toDouble());

    frmPrivacyKeyDialog dialog;
    // setDoubleEntry lays the dialog out without showing it, so every size below is read from a
    // dialog that is never shown.
    dialog.setDoubleEntry(doubleEntry);
    QCOMPARE(dialog.DoubleEntry(), doubleEntry);
    // The width is 5340 twips in both modes: 356 px at 96 dpi, 445 px at 120 dpi. Each value is
    // rounded on its own by px, so the expected rectangles are built from rounded parts.
    QCOMPARE(dialog.size(), QSize(px(5340), px(clientHeightTwips)));

    const auto geometry = [&](const char *name) { return dialog.findChild<QWidget *>(name)->geometry(); };
    QCOMPARE(geometry("Label1"), QRect(px(120), px(285), px(4995), px(270)));
    QCOMPARE(geometry("txtKey"), QRect(px(120), px(720), px(5010), px(360)));
    QCOMPARE(geometry("cmdOK"), QRect(px(3270), px(buttonTopTwips), px(870), px(375)));
    QCOMPARE(geometry("cmdCancel"), QRect(px(4290), px(buttonTopTwips), px(870), px(375)));
    if (doubleEntry) {
        QCOMPARE(geometry("Label2"), QRect(px(120), px(1320), px(4995), px(270)));
        QCOMPARE(geometry("txtKey2"), QRect(px(120), px(1755), px(5010), px(360)));
    }
    // isVisibleTo is used because the dialog is never shown here; it tells whether the widgets
    // would be visible once it is.
    for (const char *name : {"Label2", "txtKey2"})
        QCOMPARE(dialog.findChild<QWidget *>(name)->isVisibleTo(&dialog), doubleEntry);

    // Setting double entry after single entry leaves the layout as it is.
    dialog.setDoubleEntry(true);
    // Turning double entry on after single entry changes neither the size nor the button position,
    // so the layout follows the first setting.
    QCOMPARE(dialog.size(), QSize(px(5340), px(clientHeightTwips)));
    QCOMPARE(geometry("cmdOK").top(), px(buttonTopTwips));
}

// PromptForKey goes to whatever prompt setKeyPrompt installed. The lambda records each request's
// double-entry flag and answers with a fixed key and 0.
void TestPrivacyKeyDialog::promptGoesThroughInstalledPromptOrDialog()
{
    QList<bool> asked;
    setKeyPrompt([&](QString &key, const KeyRequest &request) {
        asked << request.doubleEntry;
        key = QStringLiteral("from prompt");
        return 0;
    });
    QString key;
    QCOMPARE(PromptForKey(key, true), 0);
    QCOMPARE(key, QStringLiteral("from prompt"));
    QCOMPARE(asked, QList<bool>{true});

    // With none installed, a request is cancelled until the program installs the
    // dialog as its own prompt; then it goes there.
    setKeyPrompt({});
    // With both the test prompt and the program prompt cleared, nothing answers: PromptForKey
    // returns 2 and empties the offered key.
    setProgramKeyPrompt({});
    key = QStringLiteral("offered");
    QCOMPARE(PromptForKey(key, false), 2);
    QCOMPARE(key, QString());
    // Once InstallKeyDialog has run, the request opens the dialog, where the user finds the
    // offered key in txtKey and presses Enter.
    InstallKeyDialog();
    KeyDialogUser user({"boxes", "enter"});
    key = QStringLiteral("offered");
    QCOMPARE(PromptForKey(key, false), 0);
    QCOMPARE(user.log, QStringList{"boxes:offered|"});
    QCOMPARE(key, QStringLiteral("offered"));
    // Still one entry, so the cleared lambda was not called again.
    QCOMPARE(asked.size(), 1);

    // What a request says reaches the dialog's lines.
    KeyRequest request;
    request.doubleEntry = true;
    request.subject = QStringLiteral("a.png will be locked in the strong format.");
    request.notice = QStringLiteral("The session's key is filled in.");
    // In double entry with the offered key k, typing k into txtKey2 makes the pair match.
    KeyDialogUser described({"layout", "type:k", "enter"});
    key = QStringLiteral("k");
    QCOMPARE(PromptForKey(key, request), 0);
    QCOMPARE(key, QStringLiteral("k"));
    // layout holds only visible children, so these names show that the subject, the notice and the
    // second box were shown.
    QVERIFY(described.layout.contains("lblSubject") && described.layout.contains("lblNotice"));
    QVERIFY(described.layout.contains("txtKey2"));
}

// Rows cover a notice alone, a subject alone, both together, a subject long enough to wrap, and
// both in single entry.
void TestPrivacyKeyDialog::infoLinesAboveTheBoxes_data()
{
    QTest::addColumn<bool>("doubleEntry");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("notice");

    const QString subject = QStringLiteral("beach.jpg will be locked in the compatible format.");
    const QString longSubject = QStringLiteral("a-very-long-name-of-a-holiday-picture-taken-at-the-beach-in-the-"
                                               "summer-of-the-year.jpg will be locked in the strong format.");
    const QString wrongKey = QStringLiteral("This key does not open the file. Try again.");
    const QString sessionKey = QStringLiteral("The session's key is filled in.");
    QTest::newRow("single entry, a notice") << false << QString() << wrongKey;
    QTest::newRow("double entry, what is locked") << true << subject << QString();
    QTest::newRow("double entry, both") << true << subject << sessionKey;
    QTest::newRow("double entry, a subject over several lines") << true << longSubject << sessionKey;
    QTest::newRow("single entry, both") << false << subject << sessionKey;
}

// A dialog with subject and notice is compared against a plain one in the same entry mode. Both
// take the layout step and are then cancelled with Escape.
void TestPrivacyKeyDialog::infoLinesAboveTheBoxes()
{
    QFETCH(bool, doubleEntry);
    QFETCH(QString, subject);
    QFETCH(QString, notice);

    // The designed layout, to compare with.
    frmPrivacyKeyDialog plain;
    // plainUser uses up its steps on this dialog. It keeps polling afterwards but, with no steps
    // left, never touches the second dialog.
    KeyDialogUser plainUser({"layout", "escape"});
    QString key = QStringLiteral("offered");
    plain.GetKey(key, doubleEntry);

    frmPrivacyKeyDialog dialog;
    dialog.setSubject(subject);
    dialog.setNotice(notice);
    QCOMPARE(dialog.Subject(), subject);
    QCOMPARE(dialog.Notice(), notice);
    KeyDialogUser user({"layout", "escape"});
    key = QStringLiteral("offered");
    QCOMPARE(dialog.GetKey(key, doubleEntry), 2);
    // No message box came up on the way out.
    QCOMPARE(user.log, QStringList());

    const QHash<QString, QRect> &shown = user.layout;
    const QHash<QString, QRect> &designed = plainUser.layout;
    // A line is shown exactly when it has something to say, each whole.
    const QList<std::pair<const char *, QString>> lines{{"lblSubject", subject}, {"lblNotice", notice}};
    // Starts at 0, so the first shown line must begin below y = 0.
    int linesBottom = 0;
    for (const auto &[name, text] : lines) {
        QCOMPARE(shown.contains(name), !text.isEmpty());
        if (text.isEmpty())
            continue;
        const QRect line = shown.value(name);
        QCOMPARE(dialog.findChild<QLabel *>(name)->text(), text);
        // The label must be at least as tall as heightForWidth needs at its width, so a wrapped
        // subject is shown whole.
        QVERIFY(line.height() >= dialog.findChild<QLabel *>(name)->heightForWidth(line.width()));
        // QRect::bottom is the last row inside a line, so a top greater than it means no overlap,
        // though the lines may touch.
        QVERIFY2(line.top() > linesBottom, name);
        linesBottom = line.bottom();
    }
    // Below them, the designed controls, all moved down alike and the window
    // grown by as much: nothing overlaps and nothing is cut off.
    const int shift = shown.value("Label1").top() - designed.value("Label1").top();
    QVERIFY(shift > 0);
    QVERIFY(shown.value("Label1").top() > linesBottom);
    QCOMPARE(user.windowSize, plainUser.windowSize + QSize(0, shift));
    for (auto it = designed.begin(); it != designed.end(); ++it) {
        QVERIFY2(shown.contains(it.key()), qPrintable(it.key()));
        // Each designed rectangle, including Label2 and txtKey2 in double entry, is moved down by
        // exactly the shift.
        QCOMPARE(shown.value(it.key()), it.value().translated(0, shift));
        // Each control lies fully inside the grown window, so nothing is clipped at the bottom.
        QVERIFY2(QRect(QPoint(0, 0), user.windowSize).contains(shown.value(it.key())), qPrintable(it.key()));
    }
}

// QTEST_MAIN creates the QApplication the dialogs need and runs each private slot. The moc include
// is needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestPrivacyKeyDialog)
#include "tst_privacykeydialog.moc"
