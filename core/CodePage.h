#pragma once

#include <QByteArray>
#include <QString>

// The single-byte code page that keys pass through on their way to the cipher.
// Windows-1252 stands for it, so keys typed here give the same bytes as keys typed
// where the protected format comes from. Each byte 0..255 maps to exactly one
// character and back.

// One byte per character; a character the code page cannot represent becomes '?'.
QByteArray toAnsi(const QString &text);
// A key's bytes in the code page, for the cipher: overwritten with zeros when it goes.
class AnsiKey
{
public:
    explicit AnsiKey(const QString &key) : m_bytes(toAnsi(key)) {}
    ~AnsiKey();
    AnsiKey(const AnsiKey &) = delete;
    AnsiKey &operator=(const AnsiKey &) = delete;
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
// One character per byte.
QString fromAnsi(const QByteArray &bytes);
// True when every character of text converts without becoming '?'.
bool isAnsiRepresentable(const QString &text);
