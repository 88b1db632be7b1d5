#include "frmPrivacyKeyDialog.h"

#include "CodePage.h"
#include "FormGeometry.h"
#include "SecretBytes.h"
#include "modMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <limits>

namespace {

const QString kKeyTooShort = QStringLiteral("Key must be at least 1 character long");
const QString kKeysDoNotMatch = QStringLiteral("Keys do not match");
// Keys reach the cipher through a single-byte code page in which every other
// character collapses to '?': two different keys could then lock files alike.
const QString kKeyNotUsable = QStringLiteral(
    "The privacy key contains characters that cannot be used in a key. "
    "Please use other characters.");

constexpr int kFirstFocusDelayMs = 100;
// The lines above the key boxes: their left edge, width and the first one's top are
// those of the designed labels; the space below each one is this many twips.
constexpr int kInfoLeftTwips = 120;
constexpr int kInfoTopTwips = 120;
constexpr int kInfoWidthTwips = 4995;
constexpr int kInfoGapTwips = 120;

} // namespace

frmPrivacyKeyDialog::frmPrivacyKeyDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Privacy Key"));
    setFixedSize(TwipsToPixels(ClientWidthTwips, this), TwipsToPixels(ClientHeightTwips, this));

    lblSubject = new QLabel(this);
    lblSubject->setObjectName(QStringLiteral("lblSubject"));
    lblNotice = new QLabel(this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    for (QLabel *line : {lblSubject, lblNotice}) {
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->hide();
    }

    Label1 = new QLabel(QStringLiteral("Please Enter Your Privacy Key"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(120, 285, 4995, 270, this));

    txtKey = new QLineEdit(this);
    txtKey->setObjectName(QStringLiteral("txtKey"));
    txtKey->setGeometry(TwipsRect(120, 720, 5010, 360, this));

    Label2 = new QLabel(QStringLiteral("Please Re-Enter Your Privacy Key"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(TwipsRect(120, 1320, 4995, 270, this));

    txtKey2 = new QLineEdit(this);
    txtKey2->setObjectName(QStringLiteral("txtKey2"));
    txtKey2->setGeometry(TwipsRect(120, 1755, 5010, 360, this));

    for (QLineEdit *box : {txtKey, txtKey2}) {
        box->setEchoMode(QLineEdit::Password);
        box->setMaxLength(std::numeric_limits<int>::max());
    }

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(TwipsRect(3270, ButtonTopTwips, 870, 375, this));
    cmdOK->setDefault(true);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipsRect(4290, ButtonTopTwips, 870, 375, this));

    Label1->setFocusPolicy(Qt::NoFocus);
    Label2->setFocusPolicy(Qt::NoFocus);
    setTabOrder(txtKey, txtKey2);
    setTabOrder(txtKey2, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    txtKey->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmPrivacyKeyDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPrivacyKeyDialog::cmdCancel_Click);

    // Giving the focus to a box before the modal window is up does not stick on
    // every window system, so the first focus is set a moment after loading.
    tmrDoubleEntry = new QTimer(this);
    tmrDoubleEntry->setObjectName(QStringLiteral("tmrDoubleEntry"));
    tmrDoubleEntry->setSingleShot(true);
    tmrDoubleEntry->setInterval(kFirstFocusDelayMs);
    connect(tmrDoubleEntry, &QTimer::timeout, this, &frmPrivacyKeyDialog::tmrDoubleEntry_Timer);
    tmrDoubleEntry->start();
}

frmPrivacyKeyDialog::~frmPrivacyKeyDialog()
{
    wipeKeyBoxes();
}

void frmPrivacyKeyDialog::wipeKeyBoxes()
{
    // The text a box gives shares the box's buffer: overwriting it overwrites the
    // box's own copy of the key. Freed copies the box made while the key was typed
    // are the allocator's to wipe (FreedMemory.h).
    for (QLineEdit *box : {txtKey, txtKey2}) {
        wipeSharedText(box->text());
        box->clear();
    }
}

void frmPrivacyKeyDialog::setDoubleEntry(bool doubleEntry)
{
    m_doubleEntry = doubleEntry;
    if (doubleEntry)
        return;
    txtKey2->hide();
    Label2->hide();
    cmdOK->move(cmdOK->x(), TwipsToPixels(SingleEntryButtonTopTwips, this));
    cmdCancel->move(cmdCancel->x(), TwipsToPixels(SingleEntryButtonTopTwips, this));
    setFixedHeight(TwipsToPixels(SingleEntryOuterHeightTwips - FrameHeightTwips, this));
}

QString frmPrivacyKeyDialog::Subject() const
{
    return lblSubject->text();
}

void frmPrivacyKeyDialog::setSubject(const QString &text)
{
    lblSubject->setText(text);
}

QString frmPrivacyKeyDialog::Notice() const
{
    return lblNotice->text();
}

void frmPrivacyKeyDialog::setNotice(const QString &text)
{
    lblNotice->setText(text);
}

void frmPrivacyKeyDialog::placeInfoLines()
{
    const int left = TwipsToPixels(kInfoLeftTwips, this);
    const int width = TwipsToPixels(kInfoWidthTwips, this);
    const int firstTop = TwipsToPixels(kInfoTopTwips, this);
    int top = firstTop;
    for (QLabel *line : {lblSubject, lblNotice}) {
        if (line->text().isEmpty())
            continue;
        const int height = line->heightForWidth(width);
        line->setGeometry(left, top, width, height);
        line->show();
        top += height + TwipsToPixels(kInfoGapTwips, this);
    }
    const int shift = top - firstTop;
    if (shift == 0)
        return;
    for (QWidget *control : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(txtKey),
                             static_cast<QWidget *>(Label2), static_cast<QWidget *>(txtKey2),
                             static_cast<QWidget *>(cmdOK), static_cast<QWidget *>(cmdCancel)})
        control->move(control->x(), control->y() + shift);
    setFixedHeight(height() + shift);
}

int frmPrivacyKeyDialog::GetKey(QString &key, bool doubleEntry)
{
    // The box gets a copy of its own, so that wiping it never reaches a string the
    // caller still holds.
    txtKey->setText(QString(key.constData(), key.size()));
    setDoubleEntry(doubleEntry);
    if (m_doubleEntry && !key.isEmpty()) {
        txtKey2->show();
        Label2->show();
    }
    placeInfoLines();
    // Centred once its layout is final, so the shorter single-entry window is
    // centred too.
    CentreOnScreen(this);

    exec();

    if (m_outcome == 1) {
        const QString typed = txtKey->text();
        key = QString(typed.constData(), typed.size());
        wipeKeyBoxes();
        return 0;
    }
    key.clear();
    wipeKeyBoxes();
    return 2;
}

void frmPrivacyKeyDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is the Cancel button; the close box alone leaves the outcome undecided.
    if (event->matches(QKeySequence::Cancel)) {
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmPrivacyKeyDialog::tmrDoubleEntry_Timer()
{
    tmrDoubleEntry->stop();
    if (!m_doubleEntry)
        return;
    if (!txtKey->text().isEmpty()) {
        // A key was offered: the user only has to confirm it.
        txtKey2->show();
        Label2->show();
        txtKey2->setFocus();
    } else {
        txtKey->setFocus();
    }
}

void frmPrivacyKeyDialog::cmdOK_Click()
{
    if (txtKey->text().isEmpty()) {
        refuse(kKeyTooShort);
        return;
    }
    if (!m_doubleEntry) {
        finish(1);
        return;
    }
    if (txtKey2->text().isEmpty() || txtKey->text() != txtKey2->text()) {
        refuse(kKeysDoNotMatch);
        return;
    }
    // Single entry takes any text, so that files locked elsewhere with such keys
    // still open; a new key for the compatible format must survive the code page
    // unchanged.
    if (!m_anyText && !isAnsiRepresentable(txtKey->text())) {
        refuse(kKeyNotUsable);
        return;
    }
    finish(1);
}

void frmPrivacyKeyDialog::cmdCancel_Click()
{
    finish(2);
}

void frmPrivacyKeyDialog::refuse(const QString &message)
{
    MsgBox(this, message);
    txtKey->setFocus();
}

void frmPrivacyKeyDialog::finish(int outcome)
{
    m_outcome = outcome;
    done(outcome == 1 ? Accepted : Rejected);
}
