#include "DecodeService.h"

#include "EncodedImage.h"
#include "FileAccess.h"
#include "QuickPreview.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

struct DecodeService::JobState
{
    DecodeJob job;
    quint64 ticket = 0;
    // Set on the service's thread, read by the worker: the result is no longer wanted.
    std::atomic<bool> cancelled{false};
    // Held by the worker while a protected job's readBytes runs.
    std::mutex reading;
    // The rest is touched on the service's thread only.
    bool ahead = false;
    bool forShow = false;
    bool finished = false;
};

namespace {

// The cancel flag of the job the calling worker thread runs.
thread_local const std::atomic<bool> *t_jobCancelled = nullptr;

// Points stopRequested() at a job for as long as its worker runs it.
class RunningJob
{
public:
    explicit RunningJob(const std::atomic<bool> &cancelled) { t_jobCancelled = &cancelled; }
    ~RunningJob() { t_jobCancelled = nullptr; }
    RunningJob(const RunningJob &) = delete;
    RunningJob &operator=(const RunningJob &) = delete;
};

// What every result of job says of the job itself; the rest is the decode's.
DecodedImage resultOf(const DecodeJob &job)
{
    DecodedImage result;
    result.path = job.path;
    result.identity = job.identity;
    result.target = job.target;
    result.isProtected = job.isProtected;
    result.keyIdentity = job.keyIdentity;
    return result;
}

QByteArray readWholeFile(const QString &path)
{
    return ReadRegularFile(path, EncodedImage::kLargestFileBytes);
}

// The bytes of one job, shared by its full decode and its preview. A protected
// file's plain bytes are overwritten when the last of them lets go, so they do not
// linger in freed memory.
std::shared_ptr<const QByteArray> holdBytes(QByteArray bytes, bool wipe)
{
    return std::shared_ptr<const QByteArray>(new QByteArray(std::move(bytes)), [wipe](const QByteArray *held) {
        auto *array = const_cast<QByteArray *>(held);
        if (wipe && array->isDetached())
            array->fill('\0');
        delete array;
    });
}

} // namespace

DecodeService::DecodeService(QObject *parent) : QObject(parent)
{
#ifdef __GLIBC__
    // Decoded images and their decoders' buffers are megabytes each, allocated and
    // freed on several threads. glibc would raise its threshold for mapping a block
    // of its own after the first such block is freed, and then keep the next ones
    // in each thread's heap, where freed memory is not given back: the process
    // would grow by tens of megabytes per worker thread. A fixed threshold keeps
    // every large block mapped of its own, returned as soon as it is freed.
    static std::once_flag fixedThreshold;
    std::call_once(fixedThreshold, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
    setThreadCounts(2, 1);
}

DecodeService::~DecodeService()
{
    // Whoever listens may be gone already.
    blockSignals(true);
    cancelAll();
    m_showPool.waitForDone();
    m_aheadPool.waitForDone();
}

void DecodeService::setThreadCounts(int forShow, int ahead)
{
    m_showPool.setMaxThreadCount(std::max(1, forShow));
    m_aheadPool.setMaxThreadCount(std::max(1, ahead));
}

quint64 DecodeService::decodeForShow(DecodeJob job)
{
    cancelWhere([](const JobState &state) { return state.forShow; });
    for (const std::shared_ptr<JobState> &state : std::as_const(m_jobs)) {
        const DecodeJob &running = state->job;
        if (state->ahead && running.path == job.path && running.identity == job.identity
            && running.target == job.target && running.keyIdentity == job.keyIdentity) {
            state->ahead = false;
            state->forShow = true;
            m_showTicket = state->ticket;
            return state->ticket;
        }
    }
    m_showTicket = start(std::move(job), true);
    return m_showTicket;
}

quint64 DecodeService::decodeAhead(DecodeJob job)
{
    job.wantsPreview = false;
    return start(std::move(job), false);
}

quint64 DecodeService::start(DecodeJob job, bool forShow)
{
    auto state = std::make_shared<JobState>();
    state->job = std::move(job);
    state->ticket = ++m_lastTicket;
    state->ahead = !forShow;
    state->forShow = forShow;
    m_jobs.insert(state->ticket, state);
    QThreadPool &pool = forShow ? m_showPool : m_aheadPool;
    pool.start([this, state] { run(state); });
    return state->ticket;
}

bool DecodeService::isPending(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                              const QByteArray &keyIdentity) const
{
    for (const std::shared_ptr<JobState> &state : m_jobs) {
        if (state->job.path == path && state->job.identity == identity && state->job.target == target
            && state->job.keyIdentity == keyIdentity)
            return true;
    }
    return false;
}

void DecodeService::run(const std::shared_ptr<JobState> &state)
{
    try {
        decode(state);
    } catch (...) {
        // A decoder or a reader that throws (out of memory, above all: a file swapped
        // for a huge one) ends its job as a decode that failed, never the program.
        if (state->cancelled.load())
            return;
        post(state, resultOf(state->job));
    }
}

void DecodeService::decode(const std::shared_ptr<JobState> &state)
{
    // A stale request ends here, before it reads or decodes anything.
    if (state->cancelled.load())
        return;
    const RunningJob running(state->cancelled);
    const DecodeJob &job = state->job;
    std::shared_ptr<const QByteArray> bytes;
    {
        std::unique_lock<std::mutex> reading(state->reading, std::defer_lock);
        if (job.isProtected)
            reading.lock();
        if (state->cancelled.load())
            return;
        if (job.heldBytes)
            bytes = std::exchange(*job.heldBytes, nullptr);
        else
            bytes = holdBytes(job.readBytes ? job.readBytes() : readWholeFile(job.path), job.isProtected);
        if (!bytes)
            bytes = holdBytes(QByteArray(), false);
    }

    DecodedImage result = resultOf(job);
    if (state->cancelled.load())
        return;

    EncodedImage encoded;
    const bool loaded = encoded.loadBytes(*bytes);
    result.tooLarge = encoded.refusedAsTooLarge();
    if (loaded && !state->cancelled.load()) {
        result.fullSize = encoded.size();
        result.isAnimated = encoded.isAnimated();
        result.region = QRect(QPoint(0, 0), result.fullSize);
        const QSize size = decodeSizeFor(encoded.size(), job.target);
        if (job.wantsPreview && !encoded.isAnimated()) {
            const QuickPreview::Plan plan = QuickPreview::planFor(*bytes, encoded.size(), size, job.previewVisible);
            // Decoded before the full-quality image rather than beside it: on a machine
            // with two cores, shared, two decodes side by side took about as long each
            // as both one after the other.
            const auto postPreview = [&](const QImage &image, const QRect &region) {
                if (state->cancelled.load())
                    return false;
                DecodedImage preview = resultOf(job);
                preview.fullSize = encoded.size();
                preview.isPreview = true;
                preview.region = region;
                preview.image = image;
                post(state, std::move(preview));
                return true;
            };
            if (!plan.isNull()) {
                const QImage whole = QuickPreview::decode(*bytes, plan, postPreview);
                if (!whole.isNull())
                    postPreview(whole, plan.kind == QuickPreview::Plan::TopLeft ? plan.region
                                                                              : QRect(QPoint(0, 0), encoded.size()));
            }
            if (state->cancelled.load())
                return;
        }
        encoded.decodeInto(result.image, size, [state] { return state->cancelled.load(); });
    }
    // The bytes go as soon as the decode is done.
    encoded.clear();
    bytes.reset();
    if (state->cancelled.load())
        return;
    post(state, std::move(result));
}

void DecodeService::post(const std::shared_ptr<JobState> &state, DecodedImage result)
{
    QMetaObject::invokeMethod(
        this, [this, state, result = std::move(result)]() mutable { deliver(state, std::move(result)); },
        Qt::QueuedConnection);
}

void DecodeService::deliver(const std::shared_ptr<JobState> &state, DecodedImage result)
{
    if (state->cancelled.load() || state->finished)
        return;
    result.ticket = state->ticket;
    result.forShow = state->forShow;
    if (!result.isPreview) {
        state->finished = true;
        m_jobs.remove(state->ticket);
    }
    emit decoded(result);
}

void DecodeService::cancelWhere(const std::function<bool(const JobState &)> &which)
{
    QList<std::shared_ptr<JobState>> cancelled;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (which(**it)) {
            (*it)->cancelled.store(true);
            cancelled.append(*it);
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::shared_ptr<JobState> &state : std::as_const(cancelled)) {
        // A protected job's reader stops at its next step; it holds nothing after.
        // What it would have read with goes now, not when a worker gets to the job,
        // which may be long after (the pool busy with other images): the reader and
        // the key it holds, and plain bytes handed over. The worker touches either
        // only under this lock, and only while the job is not cancelled.
        if (state->job.isProtected) {
            const std::lock_guard<std::mutex> waitForReader(state->reading);
            state->job.readBytes = nullptr;
            if (state->job.heldBytes)
                state->job.heldBytes->reset();
        }
        emit dropped(state->ticket);
    }
}

bool DecodeService::stopRequested()
{
    return t_jobCancelled && t_jobCancelled->load();
}

void DecodeService::cancelAhead(const QStringList &except)
{
    cancelWhere([&except](const JobState &state) { return state.ahead && !except.contains(state.job.path); });
}

void DecodeService::cancelShow()
{
    cancelWhere([](const JobState &state) { return state.forShow; });
}

void DecodeService::cancel(const QString &path)
{
    cancelWhere([&path](const JobState &state) { return state.job.path == path; });
}

void DecodeService::cancelProtected()
{
    cancelWhere([](const JobState &state) { return state.job.isProtected; });
}

void DecodeService::cancelAll()
{
    cancelWhere([](const JobState &) { return true; });
}

bool DecodeService::waitForDone(int msecs)
{
    const QDeadlineTimer deadline = msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
    // Neither lane starts work on the other, so waiting for one and then the other is enough.
    return m_showPool.waitForDone(int(deadline.remainingTime()))
           && m_aheadPool.waitForDone(int(deadline.remainingTime()));
}
