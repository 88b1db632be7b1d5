#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "Version " followed by major.minor.revision in plain decimal.
QString VersionLine(int major, int minor, int revision);

// The about box: icon, title, version, a description, what each protected format
// protects against, a legal notice and the web address. Show it modally.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Starts the desktop's system information program, or tells the user that
    // there is none.
    void StartSysInfo();

    // Well-known system information programs, in the order they are looked for.
    static QStringList SysInfoPrograms();
    // Full path of the first of them found on PATH, or "" when none is installed.
    static QString FindSysInfoProgram();

private:
    QLabel *picIcon;
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblDescription;
    QLabel *lblProtection;
    QLabel *lblDisclaimer;
    QLabel *Label2;
    QPushButton *cmdOK;
    QPushButton *cmdSysInfo;
};
