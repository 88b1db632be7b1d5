#pragma once

#include "FileOutcome.h"
#include "LockOutcomeText.h"
#include "SecretBytes.h"
#include "StrongFormat.h"
#include "modCrypto.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

class StrongKeyCache;

// Locks or unlocks one file in place with the routines of modCrypto.h, on whatever
// thread calls it. The reason is None when the file was locked or unlocked; a
// failure never reads as success, whatever the routine said of it. options say which
// format a lock writes and where strong keys are derived and kept, for unlocking too.
FileOutcome LockOrUnlockFile(LockAction action, const QString &path, const QString &key, const LockOptions &options);

// The files of a folder job are locked or unlocked here, one at a time, on a thread
// of the job's own: the window's thread never waits for the disk or for a key being
// derived. The window hands over one file (process), goes on painting and taking the
// progress window's Cancel, and hears back what became of it (fileDone, delivered
// on the window's thread). The window chooses the next file and whether there is
// one, so a job that is stopped always finishes the file in hand whole.
//
// What the job needs is handed to it when it starts and is its own until it ends:
// the key text, kept in locked memory and wiped when the job goes, and a store of
// strong keys (the session's store is used on the window's thread only; the job's
// may start with copies of the session's keys, StrongKeyCache::shareKeys).
class FolderJob : public QObject
{
    Q_OBJECT
public:
    // options: how files are locked (LockOptions::strongJob gives every file of the
    // job one salt, so its key is derived once); their key store is keys.
    FolderJob(LockAction action, const QString &key, const LockOptions &options,
              std::unique_ptr<StrongKeyCache> keys, QObject *parent = nullptr);
    // Waits for the file in hand, ends the thread and wipes the key text.
    ~FolderJob() override;
    FolderJob(const FolderJob &) = delete;
    FolderJob &operator=(const FolderJob &) = delete;

    // Starts on the file at path. One file at a time: false (and nothing done) while
    // one is in hand.
    bool process(const QString &path);
    bool fileInHand() const { return m_inHand; }
    // The job's strong keys, those it was given and those it derived, for the window
    // to keep (while a session is open) or to wipe. Only while no file is in hand;
    // the job then has none.
    std::unique_ptr<StrongKeyCache> takeKeys();

    // For tests: the thread the files are processed on.
    const QThread *workerThread() const { return &m_thread; }

signals:
    // What became of the file process() was given, and what protects it now.
    void fileDone(const FileOutcome &outcome, ProtectedVersion now);

private:
    void finish(const FileOutcome &outcome, ProtectedVersion now);

    const LockAction m_action;
    SecretBytes m_key;
    LockOptions m_options;
    std::unique_ptr<StrongKeyCache> m_keys;
    QThread m_thread;
    // Lives on m_thread: the calls of process() run in its event loop.
    std::unique_ptr<QObject> m_worker;
    bool m_inHand = false;
};
