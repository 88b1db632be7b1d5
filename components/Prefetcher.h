#pragma once

#include "DecodeService.h"
#include "DecodedImageCache.h"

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
// left alone, and a file that cannot be decoded is simply not cached.
class Prefetcher : public QObject
{
    Q_OBJECT
public:
    // How the prefetcher gets at the files; filled in by the layers that know about
    // protected files and keys.
    struct Source
    {
        // True for a protected file. Called on the window's thread.
        std::function<bool(const QString &path)> isProtected;
        // The key at hand for a protected file, found without asking anyone;
        // nullopt when there is none. Called on the window's thread.
        std::function<std::optional<QString>(const QString &path)> keyFor;
        // The plain image of a protected file, decrypted in memory; empty when the
        // key does not open it. Called on a worker thread.
        std::function<QByteArray(const QString &path, const QString &key)> decrypt;
    };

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
    void store(const DecodedImage &result);

    DecodedImageCache &m_cache;
    DecodeService &m_service;
    Source m_source;
    QStringList m_listing;
    int m_ahead = 2;
    int m_behind = 1;
};
