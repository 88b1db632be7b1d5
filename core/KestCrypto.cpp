/*
 * Wraps one RC4 pass over a buffer: crypt copies InBuffer, runs a key stream freshly scheduled
 * from the password over that copy, and only then replaces OutBuffer.
 */
#include "KestCrypto.h"

#include "Rc4.h"
#include "SecretBytes.h"

#include <new>

KestCrypto::~KestCrypto()
{
    wipeBytes(m_password);
}

void KestCrypto::setPassword(const QByteArray &value)
{
    wipeBytes(m_password);
    m_password = value;
}

bool KestCrypto::crypt()
{
    try {
        QByteArray out = m_inBuffer;
        // Gives the copy storage of its own, so the in-place XOR below cannot change InBuffer.
        out.detach();
        Rc4 rc4 = Rc4::forPassword(m_password);
        rc4.apply(out.data(), out.size());
        m_outBuffer = out;
        return true;
    } catch (const std::bad_alloc &) {
        // A failed operation leaves no result; callers see the empty OutBuffer.
        return false;
    }
}

void KestCrypto::Encrypt()
{
    crypt();
}

void KestCrypto::Decrypt()
{
    m_outBuffer.clear();
    crypt();
}
