#pragma once

#include "FileAccess.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

// Replacing a file whole: the new content goes to a temporary file in the same
// folder, which is renamed over the file only when it is complete, flushed and the
// file is still the one that was read. QSaveFile does the rename too, but it names
// its temporary file after the file (so a name near the length limit cannot be
// replaced), leaves it behind when killed at the wrong moment, and cannot check the
// original or carry its times and attributes over.

// A file about to be replaced: its folder, opened once, and its own name in it.
// Links in the given path are followed here, once; every later step works on the
// folder descriptor and the name, so a link swapped in meanwhile redirects nothing.
struct ReplaceTarget {
    FileDescriptor folder;
    QByteArray name;
    bool exists = false;
    struct stat info {}; // of the file under name, when it exists
};

enum class MissingTarget { Refused, Allowed };

// Follows the links of path to the file they name and opens its folder. Like the
// kernel's protected-symlinks rule, a link is followed only when the caller owns it,
// when it belongs to the file's owner, or when the file is the caller's: run as root,
// a link some user planted cannot turn the routines on another user's file. A link
// to no file is followed only when it is the caller's.
FailureReason resolveForReplace(const QString &path, MissingTarget missing, ReplaceTarget &target);

// Opens the resolved file for reading; info receives its state at this moment.
FileDescriptor openTargetForReading(const ReplaceTarget &target, struct stat *info, FailureReason *reason);

// Which of the original's user extended attributes a replacement gets, by name.
using AttributeFilter = std::function<bool(const QByteArray &name)>;

class Replacement
{
public:
    explicit Replacement(const ReplaceTarget &target) : m_target(target) {}
    // An unfinished replacement is removed; the target stays as it was.
    ~Replacement();
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // Creates the new file beside the target, with the target's owner and permission
    // bits when it exists. Leftovers of killed runs in the folder are removed first.
    FailureReason begin();
    int fd() const { return m_fd.get(); }
    // Flushes the new file and renames it over the target. With original (the
    // descriptor the old content was read from, and its state then), the new file
    // gets the original's times and user extended attributes (those keep accepts,
    // all when it is empty), and the rename happens only while the name still holds
    // that file with the size and modification time it had: otherwise nothing is
    // replaced and the result is ChangedMeanwhile.
    FailureReason commit(int originalFd = -1, const struct stat *originalAtStart = nullptr,
                         const AttributeFilter &keep = {});

private:
    FailureReason createNamed(mode_t mode);
    FailureReason nameUnnamed();
    void discard();

    const ReplaceTarget &m_target;
    FileDescriptor m_fd;
    QByteArray m_tempName; // "" while the new file has no name
};

// True for the name of one of our temporary files; pid receives its writer's id.
bool isTemporaryName(const QByteArray &name, pid_t *pid = nullptr);
// Removes the temporary files in folder whose writer no longer runs.
void removeLeftoverTemporaries(int folderFd);
// The same for a folder named by its path (listing a folder clears what a run killed
// at the wrong moment left there: after an unlock, the whole plain picture).
void removeLeftoverTemporariesIn(const QString &folder);

// For tests: run by every replace once the new content is complete and named, just
// before the original is checked and replaced. An empty function removes it.
void setReplaceCheckpoint(std::function<void()> checkpoint);
