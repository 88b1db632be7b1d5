#pragma once

#include "DecodeSize.h"
#include "FileIdentity.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

// One image to decode off the window's thread.
struct DecodeJob
{
    QString path;
    // The file's identity when the job was asked for; results carry it, so an image
    // is never taken for a later version of its file.
    FileIdentity identity;
    DecodeTarget target;
    // The image comes from a protected file: its bytes are wiped as soon as the
    // decode is done, and its results can be cancelled all at once.
    bool isProtected = false;
    // For a protected file, the name of the key it is opened with
    // (SessionKeys::identityOf); its results carry it, so that they are shown and
    // kept only for that key.
    QByteArray keyIdentity;
    // Gives the image file's bytes; runs on a worker thread. For a protected file it
    // decrypts into memory, never into a file. Empty when the bytes cannot be had.
    // When unset, the file at path is read. Long work in it can ask
    // DecodeService::stopRequested() and give up early.
    std::function<QByteArray()> readBytes;
    // Or bytes already in memory, handed over with their own way of letting go (a
    // mapped file that is emptied when released): taken once, by the decode, and
    // released as soon as the decode is done. Used instead of readBytes when set.
    std::shared_ptr<std::shared_ptr<const QByteArray>> heldBytes;
    // Also deliver a quick picture before the full-quality one (QuickPreview.h),
    // in full-image pixels the pane shows at first.
    QSize previewVisible;
    bool wantsPreview = false;
};

// What a decode gave.
struct DecodedImage
{
    quint64 ticket = 0;
    QString path;
    FileIdentity identity;
    DecodeTarget target;
    bool isProtected = false;
    QByteArray keyIdentity;
    // Upright; null when the file could not be read or decoded.
    QImage image;
    // The whole image, upright; empty when the file could not be read.
    QSize fullSize;
    // A quick picture; the full-quality one follows. region is the part of the
    // upright full image it shows (all of it, for a reduced one).
    bool isPreview = false;
    QRect region;
    // The file plays frames (animated GIF or WebP); image is its first frame.
    bool isAnimated = false;
    // The image is null because the file, or the image its header declares, is
    // larger than the decoders take.
    bool tooLarge = false;
    // The result of the request the user is waiting for.
    bool forShow = false;
};

// Decodes images on worker threads and hands the results back on the thread the
// service lives in. Two lanes: the image the user asked to see, and images decoded
// ahead of need, each on threads of its own so that one asked for is never queued
// behind those decoded ahead.
//
// Only results still wanted are delivered. A new request to show an image makes
// every earlier one stale: one not started yet never reads or decodes anything,
// and one already running stops reading and decoding at its next read and has its
// result dropped. Jobs decoded ahead stay wanted until cancelled. Every ticket ends
// exactly once: with decoded (its full result) or with dropped.
//
// The bytes of a protected job are read (decrypted) under the job's own lock, and
// cancelling such a job waits for that read to stop: after a cancel returns, no
// worker uses what the job's reader holds (a key), so it can be wiped. The reader
// itself and plain bytes handed over with the job are let go by the cancel too, not
// when a worker gets round to the job.
class DecodeService : public QObject
{
    Q_OBJECT
public:
    explicit DecodeService(QObject *parent = nullptr);
    // Waits for the decodes running; none of their results is delivered.
    ~DecodeService() override;

    // Threads for the image on show (the full decode and its preview) and for
    // decoding ahead. At least one each.
    void setThreadCounts(int forShow, int ahead);

    // Decodes the image the user asked to see; the earlier requests to show are
    // stale from now. When the same image is already being decoded ahead for the
    // same target, that job becomes this request and no second decode starts.
    quint64 decodeForShow(DecodeJob job);
    // Decodes an image the user may ask for next.
    quint64 decodeAhead(DecodeJob job);

    // True while a job for path with that identity and target, opened with the key
    // named keyIdentity (empty for a plain file), is queued or running.
    bool isPending(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                   const QByteArray &keyIdentity = {}) const;
    // Jobs queued or running whose results are still wanted.
    int pendingCount() const { return int(m_jobs.size()); }

    // Cancels the jobs decoding ahead, not the one for the image on show, except
    // those for the paths given.
    void cancelAhead(const QStringList &except = {});
    // Cancels the request to show an image (the user went to another one).
    void cancelShow();
    // Cancels every job for path (locked, unlocked, deleted or changed).
    void cancel(const QString &path);
    // Cancels every job for a protected file (the privacy session ended).
    void cancelProtected();
    void cancelAll();

    // Waits for the worker threads to run out of work (tests, shutting down).
    // Results are then waiting for the event loop.
    bool waitForDone(int msecs = -1);

    // Called on a worker thread from a job's readBytes: true once the job's result is
    // no longer wanted. False elsewhere.
    static bool stopRequested();

signals:
    void decoded(const DecodedImage &result);
    // The job will deliver nothing (it was cancelled before its result arrived).
    void dropped(quint64 ticket);

private:
    struct JobState;
    quint64 start(DecodeJob job, bool forShow);
    void run(const std::shared_ptr<JobState> &state);
    void decode(const std::shared_ptr<JobState> &state);
    void post(const std::shared_ptr<JobState> &state, DecodedImage result);
    void deliver(const std::shared_ptr<JobState> &state, DecodedImage result);
    void cancelWhere(const std::function<bool(const JobState &)> &which);

    QThreadPool m_showPool;
    QThreadPool m_aheadPool;
    QHash<quint64, std::shared_ptr<JobState>> m_jobs;
    quint64 m_lastTicket = 0;
    quint64 m_showTicket = 0;
};
