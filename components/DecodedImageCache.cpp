/*
 * Holds decoded images within a byte budget, keyed by path, file identity and, for protected
 * files, the key they were opened with. When room is needed, images are ranked by their distance
 * from the current image in the listing given by setListing and setCurrent; at equal distance, one
 * behind the way of travel goes first, then the larger, then the one stored earlier. Reservations
 * count bytes for decodes still to come, so insert refuses an image that would not fit beside
 * them. find drops every entry of a path as soon as the identity asked for differs from a stored
 * one.
 */
#include "DecodedImageCache.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

bool covers(QSize larger, QSize smaller)
{
    return larger.width() >= smaller.width() && larger.height() >= smaller.height();
}

} // namespace

// A negative budget becomes zero, so nothing fits.
DecodedImageCache::DecodedImageCache(qint64 budgetBytes) : m_budget(std::max<qint64>(0, budgetBytes)) {}

void DecodedImageCache::setBudget(qint64 bytes)
{
    m_budget = std::max<qint64>(0, bytes);
    evictToBudget();
}

void DecodedImageCache::setListing(const QStringList &paths)
{
    m_positions.clear();
    m_positions.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i)
        m_positions.insert(paths.at(i), i);
}

void DecodedImageCache::setCurrent(const QString &path, int direction)
{
    m_current = path;
    m_direction = direction > 0 ? 1 : direction < 0 ? -1 : 0;
}

int DecodedImageCache::positionOf(const QString &path) const
{
    return m_positions.value(path, -1);
}

bool DecodedImageCache::openedBy(const Entry &entry, const QByteArray &keyIdentity)
{
    // A plain entry serves any caller; a protected one serves only a non-empty key that matches
    // its own.
    return !entry.isProtected || (!keyIdentity.isEmpty() && entry.keyIdentity == keyIdentity);
}

bool DecodedImageCache::insert(Entry entry)
{
    if (entry.image.isNull() || entry.path.isEmpty() || (entry.isProtected && entry.keyIdentity.isEmpty()))
        return false;
    // Plain entries keep no key, so a stray one cannot make the same opening look different below.
    if (!entry.isProtected)
        entry.keyIdentity.clear();
    const qint64 bytes = entry.image.sizeInBytes();
    // Only reservations are weighed here; held images are evicted afterwards. For example, with a
    // budget of 100 and 30 reserved, an image of 80 is refused (110 > 100).
    if (bytes + m_bytesReserved > m_budget)
        return false;
    // Walks backwards because removeAt shifts the slots after the one it erases.
    for (std::size_t i = m_slots.size(); i-- > 0;) {
        const Entry &stored = m_slots[i].entry;
        if (stored.path != entry.path)
            continue;
        const bool sameOpening = stored.identity == entry.identity && stored.keyIdentity == entry.keyIdentity;
        if (sameOpening && covers(stored.image.size(), entry.image.size()))
            return false;
        // An older version of the file, one opened with another key, or the same one
        // with less detail.
        if (!sameOpening || covers(entry.image.size(), stored.image.size()))
            removeAt(i);
    }
    // The stamp breaks ties in eviction and tells below whether this entry survived.
    const quint64 order = m_nextOrder++;
    m_slots.push_back({std::move(entry), bytes, order});
    m_bytesHeld += bytes;
    evictToBudget();
    // evictToBudget ranks the new entry like any other and may evict it, which makes insert return
    // false.
    return std::any_of(m_slots.cbegin(), m_slots.cend(), [order](const Slot &slot) { return slot.order == order; });
}

std::optional<DecodedImageCache::Entry> DecodedImageCache::find(const QString &path, const FileIdentity &identity,
                                                                const DecodeTarget &target,
                                                                const QByteArray &keyIdentity)
{
    for (const Slot &slot : m_slots) {
        if (slot.entry.path != path)
            continue;
        // One stored version that differs, or an invalid identity, drops every entry of the path,
        // matching ones too.
        if (!identity.isValid() || slot.entry.identity != identity) {
            forget(path);
            return std::nullopt;
        }
    }
    // The first match in storage order is returned, as a copy.
    for (const Slot &slot : m_slots) {
        if (slot.entry.path == path && openedBy(slot.entry, keyIdentity)
            && servesTarget(slot.entry.image.size(), slot.entry.fullSize, target))
            return slot.entry;
    }
    return std::nullopt;
}

bool DecodedImageCache::contains(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                                 const QByteArray &keyIdentity) const
{
    return identity.isValid()
           && std::any_of(m_slots.cbegin(), m_slots.cend(), [&](const Slot &slot) {
                  return slot.entry.path == path && slot.entry.identity == identity
                         && openedBy(slot.entry, keyIdentity)
                         && servesTarget(slot.entry.image.size(), slot.entry.fullSize, target);
              });
}

void DecodedImageCache::forget(const QString &path)
{
    for (std::size_t i = m_slots.size(); i-- > 0;) {
        if (m_slots[i].entry.path == path)
            removeAt(i);
    }
}

void DecodedImageCache::forgetProtected()
{
    for (std::size_t i = m_slots.size(); i-- > 0;) {
        if (m_slots[i].entry.isProtected)
            removeAt(i);
    }
}

void DecodedImageCache::clear()
{
    m_slots.clear();
    m_bytesHeld = 0;
}

std::tuple<int, bool> DecodedImageCache::distanceRank(const QString &path) const
{
    const int current = positionOf(m_current);
    const int ahead = m_direction == 0 ? 1 : m_direction;
    const int position = positionOf(path);
    if (position < 0)
        return {std::numeric_limits<int>::max(), false};
    // With current at 5 and direction 1, path 3 gives (2, true) and path 7 gives (2, false), so 3
    // goes first. Unlisted paths rank highest; with current unlisted, every listed path ranks (0,
    // false).
    return {current >= 0 ? std::abs(position - current) : 0, current >= 0 && (position - current) * ahead < 0};
}

std::optional<quint64> DecodedImageCache::reserve(const QString &path, qint64 bytes)
{
    if (bytes < 0)
        return std::nullopt;
    if (m_bytesHeld + m_bytesReserved + bytes > m_budget) {
        // Only images farther away than path make room for it.
        const auto rank = distanceRank(path);
        qint64 freeable = 0;
        for (const Slot &slot : m_slots) {
            if (distanceRank(slot.entry.path) > rank)
                freeable += slot.bytes;
        }
        // Refuses without evicting anything when even freeing all farther images is not enough.
        if (m_bytesHeld - freeable + m_bytesReserved + bytes > m_budget)
            return std::nullopt;
        // While farther images remain, evictionCandidate picks one of them, since they outrank
        // path, so nearer ones are never evicted.
        while (m_bytesHeld + m_bytesReserved + bytes > m_budget) {
            const std::size_t leaving = evictionCandidate();
            m_evicted.push_back(std::move(m_slots[leaving].entry.image));
            removeAt(leaving);
        }
    }
    const quint64 id = ++m_lastReservation;
    m_reservations.insert(id, bytes);
    m_bytesReserved += bytes;
    return id;
}

void DecodedImageCache::release(quint64 id)
{
    // An unknown or already released id changes nothing.
    const auto it = m_reservations.constFind(id);
    if (it == m_reservations.constEnd())
        return;
    m_bytesReserved -= *it;
    m_reservations.erase(it);
}

std::size_t DecodedImageCache::evictionCandidate() const
{
    // Larger ranks go first: farther away, then behind the way of travel, then the
    // larger image, then the one stored earlier.
    const auto rank = [&](const Slot &slot) {
        // Subtracting order from the maximum ranks the earlier stored entry higher.
        return std::tuple_cat(distanceRank(slot.entry.path),
                              std::make_tuple(slot.bytes, std::numeric_limits<quint64>::max() - slot.order));
    };
    // Expects at least one slot; with none it still returns 0.
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < m_slots.size(); ++i) {
        if (rank(m_slots[i]) > rank(m_slots[chosen]))
            chosen = i;
    }
    return chosen;
}

void DecodedImageCache::evictToBudget()
{
    // Stops once empty, even when reservations alone exceed the budget.
    while (m_bytesHeld + m_bytesReserved > m_budget && !m_slots.empty())
        removeAt(evictionCandidate());
}

void DecodedImageCache::removeAt(std::size_t index)
{
    m_bytesHeld -= m_slots[index].bytes;
    m_slots.erase(m_slots.begin() + std::ptrdiff_t(index));
}
