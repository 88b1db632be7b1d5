#pragma once

#include "FileOutcome.h"

#include <QByteArray>
#include <QString>

#include <memory>

class StrongKeyCache;

// The one file a protected image is decrypted into so the viewer can read it by
// name. A decrypted image must never sit where other users, backups or later
// sessions can read it, so the file is an anonymous in-memory file of this process
// (opened again through /proc/self/fd), kept open for the program's life. Where no
// such file can be made it is "del.tmp" in the per-user runtime directory, created
// exclusively with mode 0600 and never through a symbolic link, and only when that
// directory is in memory (tmpfs or ramfs): on a disk a protected image is not shown.
// Everything runs on the user-interface thread.
class ViewFile
{
public:
    // The name the viewer opens; "" when no place in memory for the view file exists.
    static QString path();
    // Decrypts the protected file source with key into the view file: 0, -1 (not a
    // protected file, or the key was refused; the view file is then left as it was)
    // or an error number. An image longer than the image pane reads
    // (kLargestImageBytes) is refused before anything is decrypted.
    // reason, when given, receives why the result is not 0 (NoPlaceInMemory when
    // there is no place for the view file). Both protected formats are read; keys
    // keeps the keys of "002" files (nullptr derives the key for this call).
    static int decryptFrom(const QString &source, const QString &key, FailureReason *reason = nullptr,
                           StrongKeyCache *keys = nullptr);
    // Hands the in-memory view file, as it is, to a reader that needs the image after
    // this thread has moved on (a decoding worker): the file changes hands, mapped
    // read-only rather than copied, and the view file starts again as a new, empty
    // in-memory file. The bytes stay valid while the holder lives; when it goes, the
    // handed-over file is emptied and closed, which frees its pages. Null when the
    // view file is not in memory, is empty or cannot be mapped: it is then read by
    // name as usual.
    static std::shared_ptr<const QByteArray> takeInMemory();
    // Empties the in-memory file, or deletes the runtime-directory file. Errors are
    // ignored.
    static void remove();
    // At start: deletes a "del.tmp" that a crashed run left in the runtime directory.
    static void removeLeftover();

    // For tests: false makes the view file behave as on a system without in-memory
    // files (the runtime directory is used); true restores the default. Drops the
    // current view file either way.
    static void setInMemoryAllowed(bool allowed);
    // True while the view file is the in-memory file.
    static bool isInMemory();
};
