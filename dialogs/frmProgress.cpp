/*
 * Shows a fixed-size tool window with a message, a progress bar without text, an "x of y" count
 * and a Cancel button. Initialize sets the range and start value and shows the window in front,
 * Update steps the bar and refreshes both texts, and Destroy undoes the in-front setting and hides
 * the window. Cancel only records the request in m_cancelRequested and disables the button; the
 * job reads it through CancelRequested.
 */
#include "frmProgress.h"

#include "FormGeometry.h"
#include "modMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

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

    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setGeometry(TwipsRect(225, 960, 3000, 255, this));

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipsRect(4590, 900, 870, 375, this));
    connect(cmdCancel, &QPushButton::clicked, this, &frmProgress::cmdCancel_Click);
}

void frmProgress::Initialize(int minimum, int maximum, const QString &title,
                             const QString &message, int startValue)
{
    CentreOnScreen(this);
    // With no positive maximum the window is centred but never shown, and the bar keeps its
    // default range.
    if (maximum <= 0)
        return;
    pbar->setRange(minimum, maximum);
    pbar->setValue(startValue);
    Label1->setText(message);
    showCount();
    show();
    setWindowTitle(title);
    // Paired with SetTopMost(this, 0) in Destroy.
    SetTopMost(this, -1);
}

void frmProgress::Update(const QString &message, int increment)
{
    // At 19 of 20 an increment of 2 gives 21, outside the range, so the bar stays at 19 while the
    // message and count still change.
    const int value = pbar->value() + increment;
    if (value >= pbar->minimum() && value <= pbar->maximum())
        pbar->setValue(value);
    Label1->setText(message);
    showCount();
}

int frmProgress::Destroy()
{
    SetTopMost(this, 0);
    hide();
    return 0;
}

void frmProgress::showCount()
{
    // The count shows the bar's value: right after Initialize with start 0 and maximum 20 it reads
    // "0 of 20".
    lblCount->setText(QStringLiteral("%1 of %2").arg(pbar->value()).arg(pbar->maximum()));
}

void frmProgress::cmdCancel_Click()
{
    m_cancelRequested = true;
    // The file in hand is finished whole; the button cannot stop it sooner.
    cmdCancel->setEnabled(false);
}

void frmProgress::keyPressEvent(QKeyEvent *event)
{
    // Once Cancel has been taken the button is disabled, so a later Escape goes to QWidget's own
    // handling.
    if (event->matches(QKeySequence::Cancel) && cmdCancel->isEnabled()) {
        cmdCancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
