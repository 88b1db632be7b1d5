/*
 * Builds the modal about box and starts a system information program on request. The constructor
 * creates named labels and buttons, nests them in box layouts of fixed size, then sizes and
 * centres the dialog. A click on the web address goes to ShellOpen rather than to Qt's own link
 * handling. The System Info button asks FindSysInfoProgram, which walks SysInfoPrograms in order,
 * and starts the first program found as a detached process, or shows a message when none is found
 * or it fails to start.
 */
#include "frmAbout.h"

#include "AboutInfo.h"
#include "FormGeometry.h"
#include "modMain.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Comes from a build-time macro; used both as the link text and as what ShellOpen receives.
const QString kWebAddress = QStringLiteral(MURKGLASS_WEB_ADDRESS);

// Each label gets an object name, so it can be found by name with findChild.
QLabel *namedLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

QString VersionLine(int major, int minor, int revision)
{
    // Each arg fills the lowest remaining placeholder: (2, 0, 13) gives "Version 2.0.13".
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setModal(true);
    const QString title = ProgramName();
    setWindowTitle(QStringLiteral("About ") + title);

    picIcon = namedLabel(QStringLiteral("picIcon"), QString(), this);
    // 540 twips are 36 pixels at 96 dpi; the pixmap is requested at that same side.
    const int iconSide = TwipsToPixels(540, this);
    picIcon->setFixedSize(iconSide, iconSide);
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the label stays empty at its fixed size, so the title keeps its
    // place.
    if (!icon.isNull())
        picIcon->setPixmap(icon.pixmap(iconSide, iconSide));

    lblTitle = namedLabel(QStringLiteral("lblTitle"), title, this);
    QFont titleFont = lblTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);

    lblVersion = namedLabel(QStringLiteral("lblVersion"),
                            VersionLine(MURKGLASS_VERSION_MAJOR, MURKGLASS_VERSION_MINOR,
                                        MURKGLASS_VERSION_REVISION),
                            this);
    lblDescription = namedLabel(
        QStringLiteral("lblDescription"),
        QStringLiteral("Browse and view images, and lock image files with a privacy key."), this);

    lblDisclaimer = namedLabel(
        QStringLiteral("lblDisclaimer"),
        QStringLiteral("This program is provided as is, without warranty of any kind. "
                       "A locked file opens only with its privacy key: "
                       "a forgotten key cannot be recovered."),
        this);
    lblDisclaimer->setWordWrap(true);

    lblProtection = namedLabel(
        QStringLiteral("lblProtection"),
        QStringLiteral("Files are locked in one of two formats. The compatible format (\"001\", the default) "
                       "keeps casual viewers out, nothing more: its 40-bit key can be found by trying "
                       "them all. The strong format (\"002\", File > Lock > Use Strong Protection) uses "
                       "Argon2id and authenticated encryption: it holds against guessing as far as the "
                       "privacy key is hard to guess, and an altered file is refused. In both, file "
                       "names, sizes and dates stay visible."),
        this);
    lblProtection->setWordWrap(true);

    // The address is HTML-escaped, so characters such as & or < in it appear as text in the
    // rich-text link.
    Label2 = namedLabel(QStringLiteral("Label2"),
                        QStringLiteral("<a href=\"%1\">%1</a>").arg(kWebAddress.toHtmlEscaped()),
                        this);
    Label2->setTextFormat(Qt::RichText);
    Label2->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt does not open the link itself; the click reaches ShellOpen only through linkActivated.
    Label2->setOpenExternalLinks(false);
    connect(Label2, &QLabel::linkActivated, this, [] { ShellOpen(kWebAddress); });

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // As the default button, OK is pressed by Enter anywhere in the dialog.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    auto *heading = new QVBoxLayout;
    heading->addWidget(lblTitle);
    heading->addWidget(lblVersion);
    heading->addWidget(lblDescription);
    heading->addStretch();

    auto *top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addLayout(heading, 1);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *notices = new QVBoxLayout;
    notices->addWidget(lblProtection);
    notices->addWidget(lblDisclaimer);
    notices->addWidget(Label2);
    notices->addStretch();

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();

    auto *bottom = new QHBoxLayout;
    bottom->addLayout(notices, 1);
    bottom->addLayout(buttons);

    auto *form = new QVBoxLayout(this);
    form->addLayout(top);
    form->addWidget(line);
    form->addLayout(bottom);
    // SetFixedSize makes the dialog exactly its layout's size hint, so the user cannot resize it.
    form->setSizeConstraint(QLayout::SetFixedSize);
    // Word-wrapped labels would otherwise settle on a narrow width; 3870 twips keep both notices
    // at least 258 pixels wide at 96 dpi.
    lblDisclaimer->setMinimumWidth(TwipsToPixels(3870, this));
    lblProtection->setMinimumWidth(TwipsToPixels(3870, this));

    // The size must be settled first, since CentreOnScreen places the window from its width and
    // height.
    adjustSize();
    CentreOnScreen(this);
}

QStringList frmAbout::SysInfoPrograms()
{
    return {QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("cpu-x")};
}

QString frmAbout::FindSysInfoProgram()
{
    // The first name found on PATH wins; findExecutable returns an empty string for a name it
    // cannot find.
    for (const QString &name : SysInfoPrograms()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

void frmAbout::StartSysInfo()
{
    const QString program = FindSysInfoProgram();
    // The program runs on its own and is not waited for; no program found and a failed start both
    // lead to the message.
    if (!program.isEmpty() && QProcess::startDetached(program, {}))
        return;
    MsgBox(this, QStringLiteral("System Information Is Unavailable At This Time"));
}
