#include "Rc4.h"

#include <QCryptographicHash>
#include <utility>

Rc4::Rc4(const QByteArray &key)
{
    for (int k = 0; k < 256; ++k)
        m_s[k] = std::uint32_t(k);
    if (key.isEmpty())
        return;
    std::uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        j = std::uint8_t(j + m_s[k] + std::uint8_t(key[k % key.size()]));
        std::swap(m_s[k], m_s[j]);
    }
}

void Rc4::apply(char *data, qint64 n)
{
    // Locals keep the loop in registers; this is the hot path for whole files.
    auto s = m_s;
    std::uint8_t i = m_i;
    std::uint8_t j = m_j;
    auto *p = reinterpret_cast<std::uint8_t *>(data);
    for (qint64 k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        const std::uint32_t si = s[i];
        j = std::uint8_t(j + si);
        const std::uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        p[k] ^= std::uint8_t(s[std::uint8_t(si + sj)]);
    }
    m_s = s;
    m_i = i;
    m_j = j;
}

QByteArray Rc4::keyFromPassword(const QByteArray &passwordBytes)
{
    QByteArray key = QCryptographicHash::hash(passwordBytes, QCryptographicHash::Md5).left(5);
    key.append(11, '\0');
    return key;
}
