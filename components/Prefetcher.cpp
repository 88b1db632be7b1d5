#include "Prefetcher.h"

#include <algorithm>

QList<int> prefetchOrder(int count, int current, int direction, int ahead, int behind)
{
    QList<int> order;
    if (current < 0 || current >= count)
        return order;
    const int forward = direction < 0 ? -1 : 1;
    for (int step = 1; step <= std::max(ahead, behind); ++step) {
        const int next = current + step * forward;
        const int back = current - step * forward;
        if (step <= ahead && next >= 0 && next < count)
            order.append(next);
        if (step <= behind && back >= 0 && back < count)
            order.append(back);
    }
    return order;
}

Prefetcher::Prefetcher(DecodedImageCache &cache, DecodeService &service, Source source, QObject *parent)
    : QObject(parent), m_cache(cache), m_service(service), m_source(std::move(source))
{
    connect(&m_service, &DecodeService::decoded, this, &Prefetcher::store);
}

void Prefetcher::setReach(int ahead, int behind)
{
    m_ahead = std::max(0, ahead);
    m_behind = std::max(0, behind);
}

void Prefetcher::setListing(const QStringList &paths)
{
    m_listing = paths;
    m_cache.setListing(paths);
    m_service.cancelAhead(paths);
}

void Prefetcher::imageShown(int index, int direction, const DecodeTarget &target)
{
    if (index < 0 || index >= m_listing.size())
        return;
    m_cache.setCurrent(m_listing.at(index), direction);
    QStringList planned;
    for (int position : prefetchOrder(int(m_listing.size()), index, direction, m_ahead, m_behind))
        planned.append(m_listing.at(position));
    // The file on show may still be on its way from an earlier plan: the window
    // takes that decode over rather than starting another.
    m_service.cancelAhead(planned + QStringList{m_listing.at(index)});
    for (const QString &path : std::as_const(planned)) {
        const FileIdentity identity = FileIdentity::of(path);
        if (!identity.isValid() || m_cache.contains(path, identity, target)
            || m_service.isPending(path, identity, target))
            continue;
        if (std::optional<DecodeJob> job = jobFor(path, target))
            m_service.decodeAhead(std::move(*job));
    }
}

std::optional<DecodeJob> Prefetcher::jobFor(const QString &path, const DecodeTarget &target,
                                            const std::optional<QString> &key) const
{
    DecodeJob job;
    job.path = path;
    job.identity = FileIdentity::of(path);
    job.target = target;
    job.isProtected = m_source.isProtected && m_source.isProtected(path);
    if (job.isProtected) {
        const std::optional<QString> keyToUse = key ? key : m_source.keyFor ? m_source.keyFor(path) : std::nullopt;
        if (!keyToUse || !m_source.decrypt)
            return std::nullopt;
        job.readBytes = [decrypt = m_source.decrypt, path, k = *keyToUse] { return decrypt(path, k); };
    }
    return job;
}

void Prefetcher::store(const DecodedImage &result)
{
    if (result.isPreview || result.isAnimated || result.image.isNull())
        return;
    m_cache.insert({result.path, result.identity, result.image, result.fullSize, result.isProtected});
}

void Prefetcher::forget(const QString &path)
{
    m_service.cancel(path);
    m_cache.forget(path);
}

void Prefetcher::forgetProtected()
{
    m_service.cancelProtected();
    m_cache.forgetProtected();
}

void Prefetcher::clear()
{
    m_service.cancelAll();
    m_cache.clear();
    m_listing.clear();
    m_cache.setListing({});
}
