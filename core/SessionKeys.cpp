#include "SessionKeys.h"

#include <utility>

SessionKeys::SessionKeys(StrongKeyCache::Deriver deriver)
    : m_strongKeys(std::move(deriver))
{
}

SessionKeys::~SessionKeys()
{
    clear();
}

SessionKeys &SessionKeys::program()
{
    static SessionKeys keys;
    return keys;
}

void SessionKeys::setKeyText(const QString &text)
{
    m_text = SecretBytes::fromText(text);
}

QString SessionKeys::keyText() const
{
    if (m_text.isNull())
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(m_text.data()), m_text.size());
}

void SessionKeys::clear()
{
    m_text.wipe();
    m_strongKeys.clear();
}
