#pragma once

#include "SecretBytes.h"
#include "StrongKey.h"

#include <QString>

// The privacy session's secrets: the key text the user gave for the session and the
// strong format's keys derived during it (for the session's text or for keys typed
// for single files), all in locked memory that is wiped. Keeping the derived keys is
// what lets browsing a strongly protected folder pay the slow derivation once per
// session instead of once per image. clear() ends the session's hold on all of them:
// the text goes, and every derived key is wiped, copies held by a running job
// included, so none stays usable after the session. Everything runs on one thread
// (the user-interface thread).
class SessionKeys
{
public:
    // deriver: how a missing strong key is derived; tests pass one that counts.
    explicit SessionKeys(StrongKeyCache::Deriver deriver = DeriveStrongKey);
    // Wipes everything, as clear() does: at exit for the program's store.
    ~SessionKeys();
    SessionKeys(const SessionKeys &) = delete;
    SessionKeys &operator=(const SessionKeys &) = delete;

    // The one store of the running program.
    static SessionKeys &program();

    // Keeps text as the session's key, wiping the one held before.
    void setKeyText(const QString &text);
    // False before a key was given and after clear(); an empty text counts as given.
    bool hasKeyText() const { return !m_text.isNull(); }
    // A copy of the session's key for the routines that take text ("" when none).
    // The copy lives in ordinary memory: hold it no longer than the call needs it.
    QString keyText() const;

    // The derived keys of the session, for the file routines (modCrypto.h) and the
    // image file object.
    StrongKeyCache &strongKeys() { return m_strongKeys; }

    // The key that opened the protected image on show, when it is not the session's
    // (typed for that one file, or the key a lock just wrote with). It serves that
    // showing only: more detail of the image, printing it. "" when there is none.
    void setShowingKeyText(const QString &text);
    QString showingKeyText() const;
    void clearShowingKey() { m_showingText.wipe(); }

    // Names a key without holding it: a keyed hash of the text under a secret drawn
    // when the store is made, which never leaves locked memory. Images decoded from
    // protected files carry the name of the key that opened them, so that a kept
    // image is shown again only to the same key; the name cannot be turned back into
    // the key, nor checked against guesses by anyone without the secret. Empty for
    // an empty text.
    QByteArray identityOf(const QString &text) const;

    // Ends the session: wipes the key text, every derived key and the key of the
    // image on show.
    void clear();

private:
    SecretBytes m_text;
    SecretBytes m_showingText;
    SecretBytes m_identitySecret;
    StrongKeyCache m_strongKeys;
};
