#include "frmProgress.h"

#include "FormGeometry.h"
#include "modMain.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

frmProgress::frmProgress(QWidget *parent)
    // A tool window keeps out of the task bar.
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Processing"));
    setFixedSize(TwipsToPixels(ClientWidthTwips, this), TwipsToPixels(ClientHeightTwips, this));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(135, 135, 5325, 255, this));

    pbar = new QProgressBar(this);
    pbar->setObjectName(QStringLiteral("pbar"));
    pbar->setGeometry(TwipsRect(225, 480, 5235, 315, this));
    pbar->setTextVisible(false);
}

void frmProgress::Initialize(int minimum, int maximum, const QString &title,
                             const QString &message, int startValue)
{
    CentreOnScreen(this);
    if (maximum <= 0)
        return;
    pbar->setRange(minimum, maximum);
    pbar->setValue(startValue);
    Label1->setText(message);
    show();
    setWindowTitle(title);
    SetTopMost(this, -1);
    // The caller's job runs without returning to the event loop: let the window
    // system map the window, and draw it now. User input waits for the first Update.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void frmProgress::Update(const QString &message, int increment)
{
    const int value = pbar->value() + increment;
    if (value >= pbar->minimum() && value <= pbar->maximum())
        pbar->setValue(value);
    Label1->setText(message);
    QCoreApplication::processEvents();
}

int frmProgress::Destroy()
{
    SetTopMost(this, 0);
    hide();
    return 0;
}
