#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

// Lets a window see its key events before the focused control does, the way a
// form with key preview does: a list's keyboard search, for instance, would
// otherwise swallow printable keys. Installed on the application, it passes each
// key press and release meant for the window (not for a dialog or menu of its own)
// to the handler exactly once, at its first delivery; when the handler returns true
// the key is consumed and the control never sees it.
class WindowKeyFilter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(QKeyEvent *)>;
    WindowKeyFilter(QWidget *window, Handler handler);
    ~WindowKeyFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Handler m_handler;
};
