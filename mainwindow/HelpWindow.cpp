/*
 * Builds a separate help window that deletes itself on close and holds one QTextBrowser without
 * margins. The page loads as a local file when one exists at that path; otherwise the browser
 * shows a note naming it.
 */
#include "HelpWindow.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpWindow::HelpWindow(const QString &page, QWidget *parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Using Murkglass"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(m_browser);
    m_browser->setOpenExternalLinks(true);
    if (QFileInfo(page).isFile())
        m_browser->setSource(QUrl::fromLocalFile(page));
    else
        m_browser->setPlainText(QStringLiteral("The help page %1 is missing.").arg(page));
    resize(760, 640);
}
