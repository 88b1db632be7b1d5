#pragma once

#include <QTreeView>

// A tree view that knows whether it is handling the user's mouse or keyboard,
// so that a change of the current item can be told apart from one the program
// made.
class UserInputTreeView : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    bool handlingUserInput() const { return m_inputDepth > 0; }

signals:
    // The user pressed a key, a mouse button or turned the wheel in the tree.
    void userInputStarted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    template<typename Handler>
    void asUserInput(Handler handler);

    int m_inputDepth = 0;
};
