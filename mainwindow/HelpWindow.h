#pragma once

#include <QWidget>

class QTextBrowser;

// The help page in a window of the program's own, for a desktop that has no
// browser or opener to show it with. Links within the page work; links out of it
// go to the desktop.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    // page: the help page's file. A missing page is said so in the window.
    HelpWindow(const QString &page, QWidget *parent);

    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};
