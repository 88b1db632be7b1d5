/*
 * Turns what the lock and unlock commands met into the words shown to the person. ReasonText gives
 * the reason phrase that FileOutcomeNotice, DeleteFailureText and FolderJobSummary wrap into
 * sentences. A single file's outcome becomes a status-bar note on success and a message box
 * otherwise. A folder job feeds each file's outcome to FolderJobSummary::add in list order and
 * asks notice() once at the end, which joins the counts with at most NamedProblems named problems.
 * The helpers in the unnamed namespace choose "locked" or "unlocked" and singular or plural
 * wording from a count.
 */
#include "LockOutcomeText.h"

#include <QStringList>

namespace {

// Every action but Lock reads as "unlocked"; the word fills sentences such as "is %1" and "could
// not be %1".
QString verb(LockAction action)
{
    return action == LockAction::Lock ? QStringLiteral("locked") : QStringLiteral("unlocked");
}

// The singular is used only for exactly 1, so 0 gives "0 files".
QString files(int count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// The count with its verb, for sentences such as "3 were already protected".
QString wasOrWere(int count)
{
    return count == 1 ? QStringLiteral("1 was") : QStringLiteral("%1 were").arg(count);
}

// The state a file was found in that the command would have brought it to.
bool alreadyThere(LockAction action, FailureReason reason)
{
    // Locking a protected file, or unlocking a plain one, leaves the file as asked, so the folder
    // summary counts it apart from the failures; every other reason gives false.
    return action == LockAction::Lock ? reason == FailureReason::AlreadyProtected
                                      : reason == FailureReason::NotProtected;
}

// Shared with FileOutcomeNotice; the folder summary words the same case as a problem line of its
// own.
QString hardLinkText(const QString &name)
{
    return QStringLiteral("%1 is locked, but its other names (hard links) still hold the plain image.").arg(name);
}

} // namespace

// Each phrase has no capital and no full stop, so it can follow "could not be locked: ". The
// action matters only to the phrases that name the verb.
QString ReasonText(FailureReason reason, LockAction action)
{
    switch (reason) {
    case FailureReason::None:
    case FailureReason::Other:
        break;
    case FailureReason::NotFound:
        return QStringLiteral("the file is not there any more");
    case FailureReason::NotRegularFile:
        return QStringLiteral("it is not a regular file");
    case FailureReason::Unreadable:
        return QStringLiteral("the file cannot be read");
    case FailureReason::ReadOnly:
        return QStringLiteral("the file is read-only");
    case FailureReason::FolderNotWritable:
        return QStringLiteral("its folder does not allow changes");
    case FailureReason::DiskFull:
        return QStringLiteral("the disk is full");
    case FailureReason::ChangedMeanwhile:
        // For Lock this reads "another program changed it while it was being locked".
        return QStringLiteral("another program changed it while it was being %1").arg(verb(action));
    case FailureReason::NameNotRepresentable:
        return QStringLiteral("its name is not valid text; it cannot be %1 until it is renamed").arg(verb(action));
    case FailureReason::AlreadyProtected:
        return QStringLiteral("it is already protected");
    case FailureReason::NotProtected:
        return QStringLiteral("it is not protected");
    case FailureReason::KeyRefused:
        return QStringLiteral("the privacy key does not open it");
    case FailureReason::TooLargeToShow:
        return QStringLiteral("it is too large");
    case FailureReason::Damaged:
        return QStringLiteral("the protected file is damaged");
    case FailureReason::NewerVersion:
        return QStringLiteral("it was protected by a newer version of the program");
    case FailureReason::LinkRefused:
        return QStringLiteral("it is a link to a file of another user");
    case FailureReason::OutOfMemory:
        return QStringLiteral("there is not enough memory");
    case FailureReason::NoPlaceInMemory:
        return QStringLiteral("there is no place in memory to decrypt it without writing it to disk");
    case FailureReason::SlowKeyCheckDeclined:
        return QStringLiteral("it asks for an unusually slow key check, which was not run");
    }
    // Reached for None, Other and any value the switch does not list.
    return QStringLiteral("the system reported an error");
}

// Only six reasons get a notice of their own; every other reason, None included, gives "", so the
// pane's own notice stands.
QString ViewFailureNotice(FailureReason reason)
{
    switch (reason) {
    case FailureReason::TooLargeToShow:
        return QStringLiteral("This file cannot be shown: it is too large.");
    case FailureReason::NoPlaceInMemory:
        return QStringLiteral("This protected image cannot be shown: there is no place in memory to decrypt it "
                              "without writing it to disk.");
    case FailureReason::NewerVersion:
        return QStringLiteral("This file was protected by a newer version of Murkglass.");
    case FailureReason::Damaged:
        return QStringLiteral("This protected file cannot be shown: it is damaged or was altered.");
    case FailureReason::NotRegularFile:
        return QStringLiteral("This file cannot be shown: it is not a regular file.");
    case FailureReason::NotFound:
        return QStringLiteral("This file is not there any more.");
    default:
        return QString();
    }
}

// Both values are filled in one arg call, so a "%2" inside a file name is not taken for a
// placeholder.
QString InvalidNameText(const QString &name, LockAction action)
{
    return QStringLiteral("The name of %1 is not valid text: it cannot be shown or %2 until it is renamed.")
        .arg(name, verb(action));
}

OutcomeNotice FileOutcomeNotice(LockAction action, const QString &name, const FileOutcome &outcome)
{
    // Success is a status-bar note, except when a lock leaves plain copies under hard links: that
    // needs a box.
    if (outcome.reason == FailureReason::None) {
        // Only a lock leaves something behind: the plain image under the other names.
        if (action == LockAction::Lock && outcome.otherNamesKeepPlain)
            return {hardLinkText(name), true};
        return {QStringLiteral("%1 is %2.").arg(name, verb(action)), false};
    }
    // Nothing was changed, and the person asked for a change: a box in every case.
    if (outcome.reason == FailureReason::AlreadyProtected)
        return {QStringLiteral("%1 is already protected.").arg(name), true};
    if (outcome.reason == FailureReason::NotProtected)
        return {QStringLiteral("%1 is not protected.").arg(name), true};
    if (outcome.reason == FailureReason::NameNotRepresentable)
        return {InvalidNameText(name, action), true};
    // The person chose not to wait for a slow key check: a choice, nothing to tell.
    if (outcome.reason == FailureReason::SlowKeyCheckDeclined)
        return {QString(), false};
    // Every other reason, for example "beach.jpg could not be locked: the file is read-only.",
    // with the tail taken from ReasonText.
    return {QStringLiteral("%1 could not be %2: %3.").arg(name, verb(action), ReasonText(outcome.reason, action)),
            true};
}

QString SubfoldersNotEnteredText(int count)
{
    // A count of zero or below gives "", so a caller that adds a separating blank has to check the
    // count first, as NothingInFolderNotice does.
    if (count <= 0)
        return QString();
    return count == 1 ? QStringLiteral("1 subfolder was not entered.")
                      : QStringLiteral("%1 subfolders were not entered.").arg(count);
}

OutcomeNotice NothingInFolderNotice(LockAction action, const QString &folderName, int subfolders)
{
    // Always a box. For example, Lock on holiday with 2 subfolders gives "There is nothing to
    // lock: holiday has no image files. 2 subfolders were not entered."
    QString text = QStringLiteral("There is nothing to %1: %2 has no image files.")
                       .arg(action == LockAction::Lock ? QStringLiteral("lock") : QStringLiteral("unlock"),
                            folderName);
    if (subfolders > 0)
        text += QLatin1Char(' ') + SubfoldersNotEnteredText(subfolders);
    return {text, true};
}

QString DeleteFailureText(const QString &name, FailureReason reason)
{
    // Wraps the reason phrase in a sentence, for example "beach.jpg could not be deleted: the disk
    // is full."
    return QStringLiteral("%1 could not be deleted: %2.").arg(name, ReasonText(reason, LockAction::Lock));
}

// listed is the number of files the job set out to do; only the cancelled sentence shows it.
FolderJobSummary::FolderJobSummary(LockAction action, int listed) : m_action(action), m_listed(listed) {}

void FolderJobSummary::add(const QString &name, const FileOutcome &outcome)
{
    // Each call counts one file as processed and puts it in exactly one of done, already there or
    // failed.
    ++m_processed;
    if (outcome.reason == FailureReason::None) {
        ++m_done;
        // The file still counts as done, but it gets a problem line, so hasProblems() can be true
        // while m_failed is 0.
        if (m_action == LockAction::Lock && outcome.otherNamesKeepPlain)
            m_problems << QStringLiteral("%1: locked, but its other names (hard links) still hold the plain image.")
                              .arg(name);
    } else if (alreadyThere(m_action, outcome.reason)) {
        // Files that were already as asked are counted but not named, so they never make the
        // summary a box.
        ++m_alreadyThere;
    } else {
        ++m_failed;
        // For example "beach.jpg: the file is read-only."
        m_problems << QStringLiteral("%1: %2.").arg(name, ReasonText(outcome.reason, m_action));
    }
}

OutcomeNotice FolderJobSummary::notice() const
{
    QStringList sentences;
    // For example, stopped after 5 of 12 gives "Cancelled after 5 of 12 files."; only the listed
    // count carries the noun.
    if (m_stopped)
        sentences << QStringLiteral("Cancelled after %1 of %2.").arg(m_processed).arg(files(m_listed));

    QString counts = QStringLiteral("%1 %2").arg(m_action == LockAction::Lock ? QStringLiteral("Locked")
                                                                              : QStringLiteral("Unlocked"),
                                                 files(m_done));
    // For example, Lock with 3 done, 1 already there and 2 failed gives "Locked 3 files; 1 was
    // already protected; 2 could not be locked."
    if (m_alreadyThere > 0)
        counts += QStringLiteral("; %1 %2").arg(wasOrWere(m_alreadyThere),
                                                m_action == LockAction::Lock ? QStringLiteral("already protected")
                                                                             : QStringLiteral("not protected"));
    if (m_failed > 0)
        counts += QStringLiteral("; %1 could not be %2").arg(m_failed).arg(verb(m_action));
    sentences << counts + QLatin1Char('.');
    if (m_subfolders > 0)
        sentences << SubfoldersNotEnteredText(m_subfolders);

    // With nothing to name, the summary is a single status-bar line, even when the job was
    // stopped.
    if (m_problems.isEmpty())
        return {sentences.join(QLatin1Char(' ')), false};

    // The empty second entry becomes a blank line between the summary and the named problems once
    // the list is joined with newlines.
    QStringList lines{sentences.join(QLatin1Char(' ')), QString()};
    lines << m_problems.mid(0, NamedProblems);
    // With 13 problem lines, the first 10 are named, followed by "and 3 more."
    if (m_problems.size() > NamedProblems)
        lines << QStringLiteral("and %1 more.").arg(m_problems.size() - NamedProblems);
    return {lines.join(QLatin1Char('\n')), true};
}
