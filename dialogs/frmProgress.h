#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// A small window that stays in front while a job over many files runs: a title,
// the file being processed, a bar, how far the job has come ("3 of 20") and a
// Cancel button. Use a fresh window per job: Initialize once, Update once per step
// (checking CancelRequested before the next step), then Destroy. The job runs
// elsewhere (a worker thread) and the event loop stays free, so the window paints
// and takes Cancel by itself: none of the calls lets events run.
class frmProgress : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidthTwips = 5670;
    static constexpr int ClientHeightTwips = 1440;

    explicit frmProgress(QWidget *parent = nullptr);

    // Centres the window; with a maximum above 0 it also sets up the bar, shows the
    // window in front of all others with title as its caption. Otherwise the window
    // stays hidden (there is nothing to do).
    void Initialize(int minimum, int maximum, const QString &title, const QString &message,
                    int startValue);
    // Advances the bar by increment (a value past its range leaves it where it was),
    // and shows message and the count.
    void Update(const QString &message, int increment);
    // Gives the window normal stacking again and hides it. Always 0.
    int Destroy();

    // True once the person pressed Cancel (or Escape), which the window takes at
    // once: the job stops after the file in hand.
    bool CancelRequested() const { return m_cancelRequested; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cmdCancel_Click();
    void showCount();

    QLabel *Label1;
    QProgressBar *pbar;
    QLabel *lblCount;
    QPushButton *cmdCancel;
    bool m_cancelRequested = false;
};
