#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// A small window that stays in front while a job over many files runs: a title,
// the file being processed and a bar. Use a fresh window per job: Initialize once,
// Update once per step, then Destroy.
class frmProgress : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidthTwips = 5670;
    static constexpr int ClientHeightTwips = 1005;

    explicit frmProgress(QWidget *parent = nullptr);

    // Centres the window; with a maximum above 0 it also sets up the bar, shows the
    // window in front of all others with title as its caption. Otherwise the window
    // stays hidden (there is nothing to do).
    void Initialize(int minimum, int maximum, const QString &title, const QString &message,
                    int startValue);
    // Advances the bar by increment (a value past its range leaves it where it was),
    // shows message and lets pending events run so that windows repaint.
    void Update(const QString &message, int increment);
    // Gives the window normal stacking again and hides it. Always 0.
    int Destroy();

private:
    QLabel *Label1;
    QProgressBar *pbar;
};
