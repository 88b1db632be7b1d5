/*
 * Holds the session's secrets in SecretBytes and hands them out as QString copies. The identity
 * secret is drawn once per store, so names from identityOf match only within the same store.
 */
#include "SessionKeys.h"

#include <sodium.h>

#include <utility>

namespace {

QString textOf(const SecretBytes &bytes)
{
    // A text never set, or already wiped, reads as empty.
    if (bytes.isNull())
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

} // namespace

SessionKeys::SessionKeys(StrongKeyCache::Deriver deriver)
    : m_strongKeys(std::move(deriver))
{
    if (ensureSodium()) {
        // When sodium or locked memory is unavailable, the secret stays null and identityOf
        // returns empty for every text.
        m_identitySecret = SecretBytes(crypto_generichash_KEYBYTES);
        if (!m_identitySecret.isNull())
            randombytes_buf(m_identitySecret.data(), std::size_t(m_identitySecret.size()));
    }
}

SessionKeys::~SessionKeys()
{
    clear();
}

SessionKeys &SessionKeys::program()
{
    // Built on the first call and destroyed at exit; its destructor then clears it.
    static SessionKeys keys;
    return keys;
}

void SessionKeys::setKeyText(const QString &text)
{
    // The move assignment frees, and so zeroes, the previous buffer before taking the new one.
    m_text = SecretBytes::fromText(text);
}

QString SessionKeys::keyText() const
{
    return textOf(m_text);
}

void SessionKeys::setShowingKeyText(const QString &text)
{
    m_showingText = SecretBytes::fromText(text);
}

QString SessionKeys::showingKeyText() const
{
    return textOf(m_showingText);
}

QByteArray SessionKeys::identityOf(const QString &text) const
{
    if (text.isEmpty() || m_identitySecret.isNull())
        return {};
    // The text's own UTF-16 units are hashed where they are: no copy of the key is made.
    QByteArray identity(crypto_generichash_BYTES, Qt::Uninitialized);
    // Hashes the UTF-16 units as raw bytes, so "ab" is hashed as 4 bytes.
    crypto_generichash(reinterpret_cast<unsigned char *>(identity.data()), std::size_t(identity.size()),
                       reinterpret_cast<const unsigned char *>(text.constData()),
                       std::size_t(text.size()) * sizeof(QChar), m_identitySecret.data(),
                       std::size_t(m_identitySecret.size()));
    return identity;
}

void SessionKeys::clear()
{
    m_text.wipe();
    m_showingText.wipe();
    m_strongKeys.clear();
}
