#include "clsKestFile.h"

#include "ImageLimits.h"
#include "FileAccess.h"
#include "KeyPrompt.h"
#include "SecretBytes.h"
#include "StrongFormat.h"
#include "ViewFile.h"
#include "modCrypto.h"
#include "modMain.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <exception>
#include <new>

namespace {

constexpr int kKeyPromptCancelled = 2;
// Error number for an unexpected failure that is not a shortage of memory.
constexpr int kErrInternal = 51;

const char kProtectedFileMessage[] = "This is a protected file. Please provide a valid privacy key.";
// Said inside the key dialog when it comes back after the key typed in it was refused.
const char kKeyDidNotOpen[] = "This key does not open the file. Try again.";
const char kInvalidFileMessage[] = "Invalid File";

// The error number of the exception being handled.
int currentErrorNumber()
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return kErrOutOfMemory;
    } catch (...) {
        return kErrInternal;
    }
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString cutAtNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QString tidyPart(const QString &text)
{
    return cutAtNul(trimBlanks(text));
}

// The platform's picture loader: the content decides the format, whatever the name
// says, as the name may be the view file's.
QImage readPicture(const QString &source)
{
    // Only a regular file: a FIFO under the name would keep the reader waiting.
    FileDescriptor fd = openRegularFile(source);
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    fd.release(); // the QFile closes it now
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

QString SplitFilePath(const QString &fullPath, QString &directory, QString &baseName, QString &extension,
                      QString *drive)
{
    if (fullPath.isEmpty())
        return QStringLiteral("ERROR");

    const qsizetype length = fullPath.size();
    qsizetype dot = fullPath.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        dot = length;
    const qsizetype separator = std::max<qsizetype>(fullPath.lastIndexOf(QLatin1Char('/')), 0);
    const qsizetype colon = std::max<qsizetype>(fullPath.lastIndexOf(QLatin1Char(':')), 0);

    // A separator at the very start counts as none: the base name then keeps it.
    const qsizetype baseStart = separator >= 1 ? separator + 1 : 0;
    const QString newDirectory = separator >= 1 ? tidyPart(fullPath.left(separator + 1)) : QString();
    const QString newBaseName = dot > baseStart ? tidyPart(fullPath.mid(baseStart, dot - baseStart)) : QString();
    const QString newExtension = fullPath.mid(dot + 1);
    const QString newDrive = colon > 0 ? fullPath.left(1) : QString();

    directory = newDirectory;
    baseName = newBaseName;
    extension = newExtension;
    if (drive)
        *drive = newDrive;
    return newBaseName;
}

clsKestFile::clsKestFile(QWidget *messageParent, StrongKeyCache *keys)
    : m_messageParent(messageParent), m_keys(keys)
{
}

clsKestFile::~clsKestFile()
{
    wipeText(m_privacyKey);
}

QImage clsKestFile::Picture() const
{
    return m_picture;
}

void clsKestFile::setPicture(const QImage &picture)
{
    m_picture = picture;
}

QString clsKestFile::PrivacyKey() const
{
    return m_privacyKey;
}

void clsKestFile::setPrivacyKey(const QString &key)
{
    m_privacyKey = key;
}

QString clsKestFile::FileType() const
{
    return m_fileType;
}

void clsKestFile::setFileType(const QString &fileType)
{
    m_fileType = fileType;
}

QString clsKestFile::Path() const
{
    return m_path;
}

void clsKestFile::setPath(const QString &path)
{
    m_path = path;
}

QString clsKestFile::Extension() const
{
    return m_extension;
}

void clsKestFile::setExtension(const QString &extension)
{
    m_extension = extension;
}

QString clsKestFile::filename() const
{
    return m_filename;
}

void clsKestFile::setFilename(const QString &fullPath)
{
    m_filename = fullPath;
    // Only the extension is wanted; Path and Name keep their own values.
    QString directory;
    QString baseName;
    SplitFilePath(m_filename, directory, baseName, m_extension);
}

QString clsKestFile::Name() const
{
    return m_name;
}

void clsKestFile::setName(const QString &name)
{
    m_name = name;
}

bool clsKestFile::IsEncrypted() const
{
    return false;
}

namespace {

// True for a file in the strong format, whose every key try costs a full key
// derivation (a third of a second and 128 MiB).
bool isStrongFile(const QString &path)
{
    return ProtectedFileVersion(path) == ProtectedVersion::Strong;
}

} // namespace

QString KeyDidNotOpenNotice()
{
    return QString::fromLatin1(kKeyDidNotOpen);
}

bool clsKestFile::decryptAskingForKey()
{
    // No file is ever locked under the empty key: for a strong file it is not tried,
    // so that a click outside a session, or a cancel, derives nothing in vain.
    const bool skipEmptyKey = isStrongFile(m_filename);
    bool cancelled = false;
    // The key being tried was typed in the dialog (not the one held at the start).
    bool keyWasTyped = false;
    for (;;) {
        // After a cancel this runs once more with the empty key; its outcome no
        // longer matters.
        const bool tryKey = !(skipEmptyKey && m_privacyKey.isEmpty());
        const int result =
            tryKey ? ViewFile::decryptFrom(m_filename, m_privacyKey, &m_lastFailure, m_keys) : kDecryptRefused;
        if (cancelled) {
            m_lastFailure = FailureReason::KeyRefused;
            return true;
        }
        // Declining a slow key check is a choice, like a cancel: nothing is shown or said.
        if (m_lastFailure == FailureReason::SlowKeyCheckDeclined)
            return true;
        if (result != kDecryptRefused)
            return false;
        // The dialog comes back saying why, inside it, when the person's own key
        // was refused; a key held from elsewhere that does not open the file just
        // brings the question.
        KeyRequest request;
        if (keyWasTyped)
            request.notice = QString::fromLatin1(kKeyDidNotOpen);
        if (PromptForKey(m_privacyKey, request) == kKeyPromptCancelled)
            cancelled = true;
        keyWasTyped = true;
    }
}

FailureReason clsKestFile::plainFileFailure(FailureReason readFailure) const
{
    if (readFailure != FailureReason::None)
        return readFailure;
    return RegularFileSize(m_filename) > kLargestImageBytes ? FailureReason::TooLargeToShow
                                                                         : FailureReason::None;
}

void clsKestFile::showFailureMessage() const
{
    MsgBox(m_messageParent, QString::fromLatin1(IsEncryptedFile(m_filename) ? kProtectedFileMessage
                                                                              : kInvalidFileMessage));
}

int clsKestFile::CreateTempFile(QString &TempFileName)
{
    int error = 0;
    m_lastFailure = FailureReason::None;
    try {
        FailureReason readFailure = FailureReason::None;
        if (!IsEncryptedFile(m_filename, &readFailure)) {
            m_lastFailure = plainFileFailure(readFailure);
            TempFileName = m_filename;
            return 0;
        }
        if (decryptAskingForKey()) {
            TempFileName.clear();
            return -1;
        }
        // Any result but a refused key ends here, an error number included: the
        // viewer then finds no usable image in the view file and reports that itself.
        TempFileName = ViewFile::path();
        return 0;
    } catch (...) {
        error = currentErrorNumber();
    }
    m_lastFailure = error == kErrOutOfMemory ? FailureReason::OutOfMemory : FailureReason::Other;
    showFailureMessage();
    return error;
}

QImage clsKestFile::LoadImage()
{
    QImage loaded;
    bool failed = false;
    m_lastFailure = FailureReason::None;
    try {
        QString source = m_filename;
        FailureReason readFailure = FailureReason::None;
        if (IsEncryptedFile(m_filename, &readFailure)) {
            decryptAskingForKey();
            // Read even after a cancel, as the view file is the source of a protected file.
            source = ViewFile::path();
        } else {
            m_lastFailure = plainFileFailure(readFailure);
        }
        const QString type = m_extension.toUpper();
        const bool excluded = QStringLiteral("TIFF").contains(type);
        if (!excluded && QStringLiteral("JPGGIFBMPgifbmp").contains(type)) {
            loaded = readPicture(source);
            if (loaded.isNull())
                failed = true;
            else
                m_picture = loaded;
        }
    } catch (...) {
        loaded = QImage();
        failed = true;
        m_lastFailure = currentErrorNumber() == kErrOutOfMemory ? FailureReason::OutOfMemory : FailureReason::Other;
    }
    if (failed)
        showFailureMessage();
    ViewFile::remove();
    return loaded;
}
