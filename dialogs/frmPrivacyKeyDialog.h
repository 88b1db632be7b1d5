#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The one place where a privacy key is typed. Single entry asks once (to open or
// unlock); double entry asks twice and wants both to match (to lock). Use a fresh
// dialog for every request: create it, call GetKey once, discard it.
class frmPrivacyKeyDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool DoubleEntry READ DoubleEntry WRITE setDoubleEntry)
    Q_PROPERTY(bool AnyText READ AnyText WRITE setAnyText)

public:
    // The designed client area, in twips; it shows both key boxes.
    static constexpr int ClientWidthTwips = 5340;
    static constexpr int ClientHeightTwips = 3105;
    // The single-entry window is 2805 twips high from the top of its caption bar to
    // its bottom border. Qt sizes the client area, so the typical height of a
    // dialog's caption and borders is taken off.
    static constexpr int SingleEntryOuterHeightTwips = 2805;
    static constexpr int FrameHeightTwips = 390;
    static constexpr int ButtonTopTwips = 2520;
    static constexpr int SingleEntryButtonTopTwips = 1560;

    explicit frmPrivacyKeyDialog(QWidget *parent = nullptr);
    // Wipes what the key boxes hold.
    ~frmPrivacyKeyDialog() override;

    bool DoubleEntry() const { return m_doubleEntry; }
    // False also switches to the single-entry layout; True leaves the layout alone.
    void setDoubleEntry(bool doubleEntry);
    // True lets a key asked for twice hold any character (for the strong format);
    // false, the default, refuses characters outside the compatible format's code page.
    bool AnyText() const { return m_anyText; }
    void setAnyText(bool anyText) { m_anyText = anyText; }
    // Lines shown above the key boxes, each left out while empty: what the key is
    // for (what is being locked, and in which format), and a notice about the key
    // (the last one typed did not open the file; the key filled in is the
    // session's). With either, the window grows by their height and the designed
    // controls move down by as much. Set them before GetKey.
    QString Subject() const;
    void setSubject(const QString &text);
    QString Notice() const;
    void setNotice(const QString &text);

    // Shows the dialog modally with key offered in the first box. Returns 0 with the
    // typed key in key, or 2 with key emptied when the user cancelled, pressed
    // Escape or closed the window. Either way the boxes are wiped and emptied before
    // it returns: key is a copy of its own, which the caller wipes when done with it
    // (wipeText).
    int GetKey(QString &key, bool doubleEntry);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tmrDoubleEntry_Timer();
    void cmdOK_Click();
    void cmdCancel_Click();
    void refuse(const QString &message);
    void finish(int outcome);
    // Overwrites the text of both key boxes where it is, then empties them.
    void wipeKeyBoxes();
    // Places the subject and notice lines that have text at the top, and moves the
    // designed controls below them.
    void placeInfoLines();

    QLabel *lblSubject;
    QLabel *lblNotice;
    QLabel *Label1;
    QLineEdit *txtKey;
    QLabel *Label2;
    QLineEdit *txtKey2;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QTimer *tmrDoubleEntry;

    bool m_doubleEntry = false;
    bool m_anyText = false;
    // 0 while undecided (also when the window was just closed), 1 after OK was
    // accepted, 2 after Cancel.
    int m_outcome = 0;
};
