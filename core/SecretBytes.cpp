#include "SecretBytes.h"

#include <QByteArray>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

bool ensureSodium()
{
    // sodium_init() is safe to call more than once and from several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void wipeBytes(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (bytes.isDetached())
        bytes.resize(0); // keeps the zeros where they are until the array goes
    else
        bytes.clear();
}

void wipeText(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    if (text.isDetached())
        text.resize(0);
    else
        text.clear();
}

void wipeSharedText(const QString &text)
{
    // Only a buffer of the string's own: not one it merely points at.
    if (text.isEmpty() || !text.data_ptr().isMutable())
        return;
    sodium_memzero(const_cast<QChar *>(text.constData()), size_t(text.size()) * sizeof(QChar));
}

SecretBytes::SecretBytes(qsizetype size)
{
    if (size < 0 || !ensureSodium())
        return;
    // sodium_malloc locks the pages it returns (mlock) where the system allows it
    // and surrounds them with inaccessible guard pages; one byte at least, so that
    // an empty key still has a place.
    m_data = static_cast<unsigned char *>(sodium_malloc(size_t(std::max<qsizetype>(size, 1))));
    if (m_data) {
        m_size = size;
        sodium_memzero(m_data, size_t(std::max<qsizetype>(size, 1)));
    }
}

SecretBytes SecretBytes::fromText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes bytes(utf8.size());
    if (!bytes.isNull() && !utf8.isEmpty())
        std::memcpy(bytes.data(), utf8.constData(), size_t(utf8.size()));
    if (!utf8.isEmpty())
        sodium_memzero(utf8.data(), size_t(utf8.size()));
    return bytes;
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    wipe();
}

void SecretBytes::wipe()
{
    // sodium_free zeros the whole region before it unmaps it.
    if (m_data)
        sodium_free(m_data);
    m_data = nullptr;
    m_size = 0;
}

bool SecretBytes::equals(const SecretBytes &other) const
{
    if (isNull() || other.isNull() || m_size != other.m_size)
        return false;
    return m_size == 0 || sodium_memcmp(m_data, other.m_data, size_t(m_size)) == 0;
}
