/*
 * Runs a folder job's files one at a time on a thread of its own. process() marks a file in hand
 * and posts the work to m_worker on m_thread; that work posts finish() back to this object, which
 * clears the mark and emits fileDone. Until then, process() and takeKeys() refuse. The key stays
 * in SecretBytes and becomes text only for one file.
 */
#include "FolderJob.h"

#include "StrongKey.h"

#include <QMetaObject>

FileOutcome LockOrUnlockFile(LockAction action, const QString &path, const QString &key, const LockOptions &options)
{
    FileOutcome outcome;
    if (action == LockAction::Lock) {
        switch (EncryptFile(path, key, &outcome, options)) {
        case EncryptResult::Locked:
            outcome.reason = FailureReason::None;
            return outcome;
        case EncryptResult::AlreadyProtected:
            outcome.reason = FailureReason::AlreadyProtected;
            return outcome;
        case EncryptResult::Failed:
            break;
        }
    } else {
        switch (DecryptFile(path, key, &outcome, options.keys)) {
        case DecryptResult::Unlocked:
            outcome.reason = FailureReason::None;
            return outcome;
        case DecryptResult::NotProtected:
            outcome.reason = FailureReason::NotProtected;
            return outcome;
        case DecryptResult::KeyRefused:
            outcome.reason = FailureReason::KeyRefused;
            return outcome;
        case DecryptResult::Failed:
            break;
        }
    }
    // A Failed result lands here; a reason the routine left at None turns into Other, so a failure
    // never reads as success.
    if (outcome.reason == FailureReason::None)
        outcome.reason = FailureReason::Other;
    return outcome;
}

FolderJob::FolderJob(LockAction action, const QString &key, const LockOptions &options,
                     std::unique_ptr<StrongKeyCache> keys, QObject *parent)
    : QObject(parent), m_action(action), m_key(SecretBytes::fromText(key)), m_options(options),
      m_keys(std::move(keys)), m_worker(std::make_unique<QObject>())
{
    // The options point at the store this job owns, so each file derives and finds its strong keys
    // there.
    m_options.keys = m_keys.get();
    m_thread.setObjectName(QStringLiteral("folder job"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

FolderJob::~FolderJob()
{
    // The file in hand is finished whole; its answer, posted to this object, goes
    // with it.
    m_thread.quit();
    m_thread.wait();
    // The worker goes only after wait() returns, so it is never destroyed while its thread still
    // runs.
    m_worker.reset();
    m_key.wipe();
}

bool FolderJob::process(const QString &path)
{
    if (m_inHand)
        return false;
    m_inHand = true;
    // Runs on the job's thread. The window's thread reads none of what it uses while
    // a file is in hand.
    QMetaObject::invokeMethod(m_worker.get(), [this, path] {
        // The key text is rebuilt from the locked bytes on the job's thread, used for this one
        // file and wiped at once; a null key passes as a null QString.
        QString key = m_key.isNull() ? QString()
                                     : QString::fromUtf8(reinterpret_cast<const char *>(m_key.data()), m_key.size());
        const FileOutcome outcome = LockOrUnlockFile(m_action, path, key, m_options);
        wipeText(key);
        // The state is read after the routine, so fileDone tells what protects the file now,
        // whether it succeeded or failed.
        const ProtectedVersion now = ProtectedFileVersion(path);
        QMetaObject::invokeMethod(this, [this, outcome, now] { finish(outcome, now); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return true;
}

void FolderJob::finish(const FileOutcome &outcome, ProtectedVersion now)
{
    m_inHand = false;
    emit fileDone(outcome, now);
}

std::unique_ptr<StrongKeyCache> FolderJob::takeKeys()
{
    if (m_inHand)
        return nullptr;
    // Cleared first, so m_options never points into a store the job no longer owns.
    m_options.keys = nullptr;
    return std::move(m_keys);
}
