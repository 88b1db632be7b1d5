#pragma once

// Answers the message boxes that the code under test opens with exec(): a timer
// looks for the active modal window, keeps what the box showed and presses a
// button, so the test goes on as if a user had answered.

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testutil {

// What one message box showed, taken while it was up.
struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standardButtons;
    QStringList buttonTexts; // the captions of all its buttons
    // Only for comparing: the parent may be gone by the time the test looks.
    QWidget *parent = nullptr;
};

// Answers every message box that comes up while it lives with the button given
// (OK unless told otherwise; a box without that button is accepted) and keeps
// what each one showed, in order.
class MessageBoxAnswerer
{
public:
    // How the answer is given: the button's click(), a mouse click on the button
    // through the event system, or the Enter key sent to the box's window, which
    // presses whatever the box's default button is.
    enum class Press { Click, MouseClick, EnterKey };

    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok, Press press = Press::Click)
        : m_answer(answer), m_press(press)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    MessageBoxAnswerer(const MessageBoxAnswerer &) = delete;
    MessageBoxAnswerer &operator=(const MessageBoxAnswerer &) = delete;

    // Closes any other modal window as well, keeping its class name in
    // otherWindows, so a test never waits on a window it did not expect.
    void closeOtherModalWindows() { m_closeOthers = true; }

    QList<SeenMessageBox> boxes;
    QStringList otherWindows;
    // Runs while a box is up, after it is recorded and before it is answered.
    std::function<void(QMessageBox *)> beforeAnswer;

    QStringList texts() const
    {
        QStringList result;
        for (const SeenMessageBox &box : boxes)
            result << box.text;
        return result;
    }
    QStringList titles() const
    {
        QStringList result;
        for (const SeenMessageBox &box : boxes)
            result << box.title;
        return result;
    }
    QList<QMessageBox::Icon> icons() const
    {
        QList<QMessageBox::Icon> result;
        for (const SeenMessageBox &box : boxes)
            result << box.icon;
        return result;
    }
    QList<QMessageBox::StandardButtons> buttons() const
    {
        QList<QMessageBox::StandardButtons> result;
        for (const SeenMessageBox &box : boxes)
            result << box.standardButtons;
        return result;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            if (m_closeOthers) {
                otherWindows << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
            return;
        }
        QStringList captions;
        for (const QAbstractButton *button : box->buttons())
            captions << button->text();
        boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), captions,
                      box->parentWidget()});
        if (beforeAnswer)
            beforeAnswer(box);
        answer(box);
    }

    void answer(QMessageBox *box)
    {
        if (m_press == Press::EnterKey) {
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            return;
        }
        QAbstractButton *button = box->button(m_answer);
        if (!button)
            box->accept();
        else if (m_press == Press::MouseClick)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            button->click();
    }

    QMessageBox::StandardButton m_answer;
    Press m_press;
    bool m_closeOthers = false;
    QTimer m_timer;
};

} // namespace testutil
