#pragma once

#include "DecodeSize.h"
#include "FileIdentity.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// Decoded images kept in memory so that the next image on show needs no decoding.
// Images are stored by file, with the identity the file had when it was read (a
// file changed on disk since is a miss, and its image is forgotten) and at the size
// they were decoded at (one decoded in full serves every zoom). The pixels held
// stay within a budget: when a new image would exceed it, the images farthest in
// the file list from the one on show go first, those behind the way the user is
// going before those ahead. Images of protected files carry a mark, so they can all
// be forgotten at once when the privacy session ends, and the name of the key that
// opened them (never the key): such an image is found only by a look-up with that
// same key, so a kept picture is never shown to a key that does not open its file.
//
// Images still being decoded count too: room is reserved for each before its
// decode starts, so that what is held and what is on its way together stay within
// the budget. A reservation is never evicted; it ends when its image arrives (and
// is inserted) or its decode is cancelled.
// Used on the window's thread only.
class DecodedImageCache
{
public:
    static constexpr qint64 kDefaultBudgetBytes = qint64(256) << 20;

    struct Entry
    {
        QString path;
        FileIdentity identity;
        QImage image;    // upright, at the decoded size
        QSize fullSize;  // of the whole image, upright
        bool isProtected = false;
        // For a protected file, the name of the key that opened it
        // (SessionKeys::identityOf); an image of a protected file without one is
        // never kept.
        QByteArray keyIdentity;
    };

    explicit DecodedImageCache(qint64 budgetBytes = kDefaultBudgetBytes);

    // Bytes of pixels the cache may hold. Lowering it evicts at once.
    void setBudget(qint64 bytes);
    qint64 budget() const { return m_budget; }
    qint64 bytesHeld() const { return m_bytesHeld; }
    qint64 bytesReserved() const { return m_bytesReserved; }
    int count() const { return int(m_slots.size()); }

    // The listed files, as full paths in list order: eviction measures distance
    // in this order. Images of files not listed are the first to go.
    void setListing(const QStringList &paths);
    // The file on show and the way the user went to it: +1 towards the end of the
    // list, -1 towards its start, 0 for a jump.
    void setCurrent(const QString &path, int direction);

    // Keeps the image unless it is empty, of a protected file with no key named, a
    // stored image of the same file already
    // has as much detail, or it would be the first to go. An image of the same file
    // with less detail is replaced. True when it was kept.
    bool insert(Entry entry);

    // Room for an image of bytes being decoded for path. Images farther from the one
    // on show than path go to make room (none when that would not be enough); an id
    // for release(), or nullopt when there is no room.
    std::optional<quint64> reserve(const QString &path, qint64 bytes);
    // Ends a reservation; an id ended already is ignored.
    void release(quint64 id);
    // The images that reserve() evicted, for the caller to let go of elsewhere.
    // They no longer count as held, but freeing tens of megabytes of pixels takes
    // milliseconds, which the window's thread spends better painting.
    std::vector<QImage> takeEvicted() { return std::exchange(m_evicted, {}); }

    // The image of path that has the detail target needs, when the file still has
    // identity. A file whose identity changed is forgotten. keyIdentity names the key
    // at hand (empty: none): an image of a protected file is found only when it names
    // the key that opened it; images of plain files are found whatever it is.
    std::optional<Entry> find(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                              const QByteArray &keyIdentity = {});
    // The same question without forgetting anything.
    bool contains(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                  const QByteArray &keyIdentity = {}) const;

    // The file was locked, unlocked, deleted or changed.
    void forget(const QString &path);
    // The privacy session ended: every image of a protected file goes.
    void forgetProtected();
    // The folder changed.
    void clear();

private:
    struct Slot
    {
        Entry entry;
        qint64 bytes = 0;
        quint64 order = 0; // when it was stored, for ties
    };

    // True when entry may be given to whoever holds the key named keyIdentity.
    static bool openedBy(const Entry &entry, const QByteArray &keyIdentity);
    // Position of path in the listing, or -1.
    int positionOf(const QString &path) const;
    // How readily an image of path goes: larger goes first.
    std::tuple<int, bool> distanceRank(const QString &path) const;
    // The slot that goes first when the budget is exceeded.
    std::size_t evictionCandidate() const;
    void evictToBudget();
    void removeAt(std::size_t index);

    std::vector<Slot> m_slots;
    QHash<QString, int> m_positions;
    QString m_current;
    int m_direction = 0;
    qint64 m_budget;
    qint64 m_bytesHeld = 0;
    quint64 m_nextOrder = 0;
    QHash<quint64, qint64> m_reservations;
    std::vector<QImage> m_evicted;
    qint64 m_bytesReserved = 0;
    quint64 m_lastReservation = 0;
};
