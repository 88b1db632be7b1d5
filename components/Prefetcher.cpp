/*
 * Plans and starts background decodes for the files near the one on show, reserves cache room for
 * each before it starts, and hands finished images to the cache. imageShown drives this:
 * prefetchOrder picks the positions, and the cache and service are asked so that finished or
 * pending work is skipped. expectedBytes sizes each reservation from a file header, keeping what
 * it learns in m_headers by path and identity. A reservation is kept under its decode's ticket in
 * m_reservations until store or release gives it back. Indexes passed to imageShown refer to the
 * list given by the last setListing.
 */
#include "Prefetcher.h"

#include "FileAccess.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>

namespace {

// What a decoder reading device will give: the upright size and the bytes per pixel.
bool readHeader(QIODevice &device, QSize *size, int *bytesPerPixel)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    QSize found = reader.size();
    if (!found.isValid())
        return false;
    // size() gives the stored size; a 90° turn swaps it to the upright size.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        found.transpose();
    *size = found;
    const QImage::Format format = reader.imageFormat();
    // Format_Invalid means the reader cannot say before decoding, so 32 bits are assumed.
    const int bits = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    // No less than 32 bits a pixel: too much for a grey JPEG, right for the
    // readers that give 32-bit pixels for files of fewer bits.
    *bytesPerPixel = std::max(4, (bits + 7) / 8);
    return true;
}

} // namespace

QList<int> prefetchOrder(int count, int current, int direction, int ahead, int behind)
{
    QList<int> order;
    if (current < 0 || current >= count)
        return order;
    // Example: count 10, current 5, direction -1, ahead 2, behind 1 gives 4, then 6, then 3.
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
    connect(&m_service, &DecodeService::dropped, this, &Prefetcher::release);
}

void Prefetcher::setReach(int ahead, int behind)
{
    // A negative reach is clamped to 0, so nothing is planned on that side.
    m_ahead = std::max(0, ahead);
    m_behind = std::max(0, behind);
}

void Prefetcher::setListing(const QStringList &paths)
{
    m_listing = paths;
    m_cache.setListing(paths);
    m_service.cancelAhead(paths);
    // Header facts are dropped with the old list and read again when needed.
    m_headers.clear();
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
    // Fetched once per call and used for every neighbour.
    const QByteArray keyAtHand = m_source.keyIdentityAtHand ? m_source.keyIdentityAtHand() : QByteArray();
    for (const QString &path : std::as_const(planned)) {
        const FileIdentity identity = FileIdentity::of(path);
        if (!identity.isValid() || m_cache.contains(path, identity, target, keyAtHand))
            continue;
        ProtectedReader reader;
        // The reader is filled only for a protected file; for a plain one it stays empty, and
        // expectedBytes then reads the file itself.
        std::optional<DecodeJob> job = makeJob(path, target, std::nullopt, &reader);
        // nullopt here is a protected file with no key at hand.
        if (!job || m_service.isPending(path, identity, target, job->keyIdentity))
            continue;
        const std::optional<quint64> room = m_cache.reserve(path, expectedBytes(path, identity, target, reader));
        if (!room)
            continue;
        // decodeAhead returns the ticket that decoded or dropped later reports, and store or
        // release uses it to give the reserved room back.
        m_reservations.insert(m_service.decodeAhead(std::move(*job)), *room);
    }
    // Freed on another thread, at once: the memory is back before the decodes
    // that need it get far, and the window's thread goes on painting.
    if (std::vector<QImage> evicted = m_cache.takeEvicted(); !evicted.empty())
        QThreadPool::globalInstance()->start([evicted = std::move(evicted)]() mutable { evicted.clear(); });
}

std::optional<DecodeJob> Prefetcher::jobFor(const QString &path, const DecodeTarget &target,
                                            const std::optional<QString> &key) const
{
    return makeJob(path, target, key, nullptr);
}

std::optional<DecodeJob> Prefetcher::makeJob(const QString &path, const DecodeTarget &target,
                                             const std::optional<QString> &key, ProtectedReader *reader) const
{
    DecodeJob job;
    job.path = path;
    job.identity = FileIdentity::of(path);
    job.target = target;
    // A source without isProtected treats every file as plain.
    job.isProtected = m_source.isProtected && m_source.isProtected(path);
    if (job.isProtected) {
        ProtectedAccess access = m_source.readerFor ? m_source.readerFor(path, key) : ProtectedAccess();
        // Both a reader and a key name are required; either one missing skips the file.
        if (!access.read || access.keyIdentity.isEmpty())
            return std::nullopt;
        ProtectedReader read = std::move(access.read);
        job.keyIdentity = std::move(access.keyIdentity);
        // The job holds its own copy of the reader and reads the whole file (-1).
        job.readBytes = [read] { return read(-1); };
        if (reader)
            *reader = std::move(read);
    }
    return job;
}

qint64 Prefetcher::expectedBytes(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                                 const ProtectedReader &reader)
{
    auto known = m_headers.constFind(path);
    // A kept entry is used only while the file's identity is unchanged; a changed file is read
    // again.
    if (known == m_headers.constEnd() || known->identity != identity) {
        HeaderFacts facts{identity, {}, 4};
        bool read = false;
        if (reader) {
            // Only the first kHeadBytes (128 KiB) of plain bytes are read to learn the size.
            QByteArray head = reader(kHeadBytes);
            QBuffer device(&head);
            read = device.open(QIODevice::ReadOnly) && readHeader(device, &facts.size, &facts.bytesPerPixel);
            // The decrypted head is overwritten with zeros before the buffer goes out of scope.
            head.fill('\0');
        } else {
            // Only a regular file, opened by its name's own bytes.
            const FileDescriptor fd = openRegularFile(path);
            QFile file;
            // DontCloseHandle leaves closing the descriptor to fd.
            read = fd && file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                && readHeader(file, &facts.size, &facts.bytesPerPixel);
        }
        if (!read)
            return -1;
        known = m_headers.insert(path, facts);
    }
    const QSize decoded = decodeSizeFor(known->size, target);
    // Example: a decode size of 3000x2000 at 4 bytes per pixel gives 24,000,000 bytes.
    return qint64(decoded.width()) * decoded.height() * known->bytesPerPixel;
}

void Prefetcher::store(const DecodedImage &result)
{
    // A preview is not the final image, so the reservation stays until the full result arrives.
    if (result.isPreview)
        return;
    // The reservation is given back before the cache insert, and also when the result is animated
    // or null and is not kept.
    release(result.ticket);
    if (result.isAnimated || result.image.isNull())
        return;
    m_cache.insert({result.path, result.identity, result.image, result.fullSize, result.isProtected,
                    result.keyIdentity});
}

void Prefetcher::release(quint64 ticket)
{
    // A ticket with no reservation, such as one not started by decodeAhead, changes nothing.
    if (const auto it = m_reservations.constFind(ticket); it != m_reservations.constEnd()) {
        m_cache.release(*it);
        m_reservations.erase(it);
    }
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
    // The cache's listing is emptied as well as the local copy.
    m_cache.setListing({});
    m_headers.clear();
}
