#include "CodePage.h"

#include "SecretBytes.h"

#include <QList>
#include <QStringView>
#include <array>

namespace {

// Hand-written because Qt 6.4's QStringConverter knows no Windows-1252 without ICU.
// Bytes 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
// control characters of the same value, as the platform conversion does.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte for one code point, or -1 when the code page has none.
int byteFor(uint cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    for (int i = 0; i < int(kHighControls.size()); ++i) {
        if (kHighControls[i] == cp)
            return 0x80 + i;
    }
    return -1;
}

// Character by character, with no copy of the text (it may be a key) on the way.
template <typename Sink>
bool convert(const QString &text, Sink &&sink)
{
    bool lossless = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        uint cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(text[i], text[++i]);
        const int b = byteFor(cp);
        if (b < 0)
            lossless = false;
        sink(b < 0 ? '?' : char(b));
    }
    return lossless;
}

} // namespace

QByteArray toAnsi(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    convert(text, [&](char c) { out.append(c); });
    return out;
}

AnsiKey::~AnsiKey()
{
    wipeBytes(m_bytes);
}

QString fromAnsi(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kHighControls[b - 0x80]) : QChar(b));
    }
    return out;
}

bool isAnsiRepresentable(const QString &text)
{
    return convert(text, [](char) {});
}
