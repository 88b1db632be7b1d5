#pragma once

#include <QByteArray>

// One cipher session: a password becomes a 40-bit RC4 key by way of MD5, and one
// buffer is encrypted or decrypted with it. Each operation starts a fresh key stream.
// The three properties are byte strings in the single-byte code page (see CodePage.h).
class KestCrypto
{
public:
    KestCrypto() = default;
    // Overwrites the password's bytes with zeros, unless a copy is still held.
    ~KestCrypto();
    KestCrypto(const KestCrypto &) = delete;
    KestCrypto &operator=(const KestCrypto &) = delete;

    QByteArray Password() const { return m_password; }
    void setPassword(const QByteArray &value);
    QByteArray InBuffer() const { return m_inBuffer; }
    void setInBuffer(const QByteArray &value) { m_inBuffer = value; }
    QByteArray OutBuffer() const { return m_outBuffer; }
    void setOutBuffer(const QByteArray &value) { m_outBuffer = value; }

    // OutBuffer becomes InBuffer XOR key stream, as long as InBuffer. On failure
    // OutBuffer is left as it was.
    void Encrypt();
    // Empties OutBuffer, then sets it as Encrypt does (RC4 is its own inverse).
    void Decrypt();

private:
    bool crypt();

    QByteArray m_password;
    QByteArray m_inBuffer;
    QByteArray m_outBuffer;
};
