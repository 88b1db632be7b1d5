#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A fixed-size buffer for key material and key texts. It lives in memory that the
// system is asked not to swap out, between guard pages, and is overwritten with
// zeros when it is wiped or destroyed. Move-only, so no copy is left behind.
class SecretBytes
{
public:
    SecretBytes() = default;
    // size zero bytes; isNull() when the memory could not be had.
    explicit SecretBytes(qsizetype size);
    // The UTF-8 bytes of text. The intermediate copy in ordinary memory is wiped.
    static SecretBytes fromText(const QString &text);

    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes();

    // Zeros the bytes and gives the memory back; afterwards isNull().
    void wipe();

    bool isNull() const { return m_data == nullptr; }
    qsizetype size() const { return m_size; }
    unsigned char *data() { return m_data; }
    const unsigned char *data() const { return m_data; }

    // Same size and bytes, compared in a time that does not depend on where they differ.
    bool equals(const SecretBytes &other) const;

private:
    unsigned char *m_data = nullptr;
    qsizetype m_size = 0;
};

// Overwrite the bytes of a copy of key material, or the characters of a copy of a key
// text, with zeros and empty it; the memory goes with the array or string. Only when
// no other copy shares them: the last holder wipes those.
void wipeBytes(QByteArray &bytes);
void wipeText(QString &text);
// Overwrites the characters of text where they are, with zeros, for every string that
// shares them: for a text all of whose holders are done with it, such as the text a
// key box returns (which shares the box's own buffer) as the box is about to be
// cleared. Text in read-only memory (a literal) is left alone.
void wipeSharedText(const QString &text);

// Prepares the crypto library once per process; false when it cannot run here.
bool ensureSodium();
