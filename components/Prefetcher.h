#pragma once

#include "DecodeService.h"
#include "DecodedImageCache.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// The list positions to decode ahead around current, in a list of count files, in
// the order to ask for them: the next file in the direction of travel first, then
// the one on the other side, then on alternately, up to ahead files in the
// direction of travel and behind files on the other side. A jump (direction 0)
// counts as going towards the end of the list.
QList<int> prefetchOrder(int count, int current, int direction, int ahead, int behind);

// Decodes the neighbours of the image on show before the user asks for them and
// keeps the results (and those of the images shown) in the cache. It never asks
// for a key and never shows a message: a protected file whose key is not at hand is
// left alone, and a file that cannot be decoded is simply not cached. Room in the
// cache is reserved for each neighbour before its decode starts, from the size its
// header gives; a neighbour the budget cannot hold is not decoded ahead.
class Prefetcher : public QObject
{
    Q_OBJECT
public:
    // How the prefetcher gets at the files; filled in by the layers that know about
    // protected files and keys.
    // Reads the plain image of one protected file, decrypted in memory: its first
    // length bytes, or all of it for a negative length; empty when the key does not
    // open it. Safe on any thread.
    using ProtectedReader = std::function<QByteArray(qint64 length)>;
    // A protected file's reader and the name of the key it reads with
    // (SessionKeys::identityOf), which the images decoded with it carry.
    struct ProtectedAccess
    {
        ProtectedReader read;
        QByteArray keyIdentity;
    };

    struct Source
    {
        // True for a protected file. Called on the window's thread.
        std::function<bool(const QString &path)> isProtected;
        // The reader of a protected file, with key, or with the key at hand (found
        // without asking anyone) when none is given. Called on the window's thread,
        // where it gets ready whatever the reading needs of the key. Its reader is
        // empty when no key is at hand, and for the key at hand also when the key
        // would first have to be derived: decoding ahead waits for no slow derivation.
        std::function<ProtectedAccess(const QString &path, const std::optional<QString> &key)> readerFor;
        // The name of the key at hand (empty: none), for asking the cache whether a
        // protected neighbour is already kept for it.
        std::function<QByteArray()> keyIdentityAtHand;
    };
    // Plain bytes read to learn a protected image's size.
    static constexpr qint64 kHeadBytes = 128 << 10;

    Prefetcher(DecodedImageCache &cache, DecodeService &service, Source source, QObject *parent = nullptr);

    // How many files ahead of and behind the image on show are decoded ahead.
    void setReach(int ahead, int behind);

    // The listed files, as full paths in list order (a new folder, or the list read
    // again). Work for files no longer listed is cancelled.
    void setListing(const QStringList &paths);
    const QStringList &listing() const { return m_listing; }

    // The file at index of the listing is on show, reached going in direction (+1
    // towards the end of the list, -1 towards its start, 0 a jump). Asks for the
    // neighbours the cache cannot serve for target that are not being decoded yet,
    // and cancels work ahead that is no longer planned.
    void imageShown(int index, int direction, const DecodeTarget &target);

    // The job that decodes path for target the way the prefetcher does: with key
    // for a protected file (the key at hand when none is given). nullopt for a
    // protected file without a key.
    std::optional<DecodeJob> jobFor(const QString &path, const DecodeTarget &target,
                                    const std::optional<QString> &key = std::nullopt) const;

    // The file was locked, unlocked, deleted or changed on disk.
    void forget(const QString &path);
    // The privacy session ended: no image of a protected file stays, and none
    // being decoded arrives later.
    void forgetProtected();
    // The folder changed: everything goes.
    void clear();

private:
    std::optional<DecodeJob> makeJob(const QString &path, const DecodeTarget &target,
                                     const std::optional<QString> &key, ProtectedReader *reader) const;
    // The bytes the decode of path for target will give; -1 when its header does not tell.
    qint64 expectedBytes(const QString &path, const FileIdentity &identity, const DecodeTarget &target,
                         const ProtectedReader &reader);
    void store(const DecodedImage &result);
    void release(quint64 ticket);

    DecodedImageCache &m_cache;
    DecodeService &m_service;
    Source m_source;
    QStringList m_listing;
    int m_ahead = 2;
    int m_behind = 1;
    // Reservations in the cache of the decodes ahead, by ticket.
    QHash<quint64, quint64> m_reservations;
    struct HeaderFacts
    {
        FileIdentity identity;
        QSize size;      // upright
        int bytesPerPixel = 4;
    };
    // What the headers of the listed files told, read once per file.
    QHash<QString, HeaderFacts> m_headers;
};
