/*
 * Converts file names between the bytes the file system holds and the program's path texts, so
 * that every byte string survives the round trip. FileNameText decodes each valid UTF-8 sequence
 * and escapes every other byte as a lone low surrogate. FileNameBytes reverses this: it encodes
 * the runs between escapes as UTF-8 and turns each escape back into its byte. FileNameIsText and
 * ShownFileName find escapes or mask them. nameLostInDecoding uses readdir to list a folder's raw
 * names, to tell whether a path built from Qt's lossy decoding names a file that exists only under
 * other bytes.
 */
#include "FileNames.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr char16_t kEscapeBase = 0xdc00; // + the byte, 0x80 to 0xff
constexpr char16_t kFirstEscape = 0xdc80;
constexpr char16_t kLastEscape = 0xdcff;

// An escaped byte: a low surrogate of the escape range with no high surrogate before it.
bool isEscape(const QString &text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    // The check on the previous unit keeps real pairs intact: U+10080 is D800 DC80, and that DC80
    // is not an escape.
    return c >= kFirstEscape && c <= kLastEscape && (i == 0 || !text[i - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at p (n bytes left), 0 when there is none:
// no overlong forms, no surrogates, nothing beyond U+10FFFF (as RFC 3629).
int validSequenceLength(const unsigned char *p, qsizetype n)
{
    const unsigned char lead = p[0];
    int length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0)
        length = 2, cp = lead & 0x1f, least = 0x80;
    else if ((lead & 0xf0) == 0xe0)
        length = 3, cp = lead & 0x0f, least = 0x800;
    else if ((lead & 0xf8) == 0xf0)
        length = 4, cp = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (n < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3f);
    }
    // C0 80 decodes to 0, below the 0x80 minimum, so it is overlong and rejected; ED A0 80 gives
    // 0xD800, a surrogate, also rejected.
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return length;
}

} // namespace

QString FileNameText(const QByteArray &raw)
{
    QString text;
    text.reserve(raw.size());
    const auto *p = reinterpret_cast<const unsigned char *>(raw.constData());
    qsizetype i = 0;
    while (i < raw.size()) {
        const int length = validSequenceLength(p + i, raw.size() - i);
        if (length == 0) {
            // Bytes below 0x80 always form a sequence, so only 0x80 to 0xff land here and the
            // escape stays in DC80 to DCFF; ff fe becomes DCFF DCFE.
            text.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
        } else {
            text.append(QString::fromUtf8(raw.constData() + i, length));
            i += length;
        }
    }
    return text;
}

QByteArray FileNameBytes(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscape(path, i))
            continue;
        // Writes out the unescaped run before the escape, then the escape's byte: DCFF minus DC00
        // gives 0xff.
        bytes += QStringView(path).mid(runStart, i - runStart).toUtf8();
        bytes += char(path[i].unicode() - kEscapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(path).mid(runStart).toUtf8();
    return bytes;
}

bool FileNameIsText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isEscape(text, i))
            return false;
    }
    return true;
}

QString ShownFileName(const QString &text)
{
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isEscape(text, i))
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

bool isUsableFileName(const QByteArray &rawName)
{
    // Bytes ff fe decode to U+FFFD and encode back as ef bf bd, so the comparison fails.
    return QFile::encodeName(QFile::decodeName(rawName)) == rawName;
}

QList<QByteArray> rawNamesIn(const QString &folder)
{
    // QDir and QDirIterator hand out decoded names only; readdir gives the bytes.
    QList<QByteArray> names;
    DIR *dir = ::opendir(FileNameBytes(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

bool nameLostInDecoding(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    // Decoding marks every byte it could not read with U+FFFD.
    if (!name.contains(QChar(QChar::ReplacementCharacter)))
        return false;
    struct stat info {};
    // Uses lstat, so that a dangling link under these bytes still counts as found.
    if (::lstat(FileNameBytes(path).constData(), &info) == 0)
        return false;
    // With no slash the folder is the current one; a slash at 0 means root.
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    for (const QByteArray &raw : rawNamesIn(folder)) {
        // The comparison uses Qt's decoding, because path came from that lossy listing.
        if (!isUsableFileName(raw) && QFile::decodeName(raw) == name)
            return true;
    }
    return false;
}
