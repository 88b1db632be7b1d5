#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Tells when the person has given the program no input (keys, mouse, wheel, touch,
// pen) for a set time, in any of its windows: an event filter on the application
// starts the count again at every input while the watch runs.
class IdleWatch : public QObject
{
    Q_OBJECT
public:
    explicit IdleWatch(QObject *parent = nullptr);
    ~IdleWatch() override;

    // How long without input counts as idle; zero for never.
    void setLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds limit() const { return m_limit; }
    // Counts from now; idle() comes once when the time passes without input.
    void start();
    void stop();
    bool isRunning() const { return m_running; }

signals:
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restartCount();

    QTimer m_timer;
    std::chrono::milliseconds m_limit{0};
    bool m_running = false;
};
