#pragma once

#include "FileOutcome.h"

#include <QList>
#include <QString>

// The words the lock and unlock commands use to tell the person what became of the
// files they met. A file routine reports a FileOutcome; its reason None means the
// file was locked or unlocked.

enum class LockAction { Lock, Unlock };

// A note for the status bar when everything went as asked; a message box otherwise.
struct OutcomeNotice {
    QString text;
    bool needsBox = false;
};

// "the file is read-only": why a file was not locked or unlocked, to follow
// "could not be locked: ".
QString ReasonText(FailureReason reason, LockAction action);

// The name is not valid text, so no routine can open the file by it.
QString InvalidNameText(const QString &name, LockAction action);

// Why a chosen file shows no image, for the image pane in its place; "" where the
// pane's own notice says enough or nothing is to be said (a key prompt cancelled).
QString ViewFailureNotice(FailureReason reason);

// File > Lock > File and File > Unlock > File: "beach.jpg is locked." as a note, or
// a box such as "beach.jpg could not be locked: the file is read-only."
OutcomeNotice FileOutcomeNotice(LockAction action, const QString &name, const FileOutcome &outcome);

// "2 subfolders were not entered.": a folder job covers the files the list shows,
// never those of its subfolders. "" for none.
QString SubfoldersNotEnteredText(int count);

// A folder job on a folder whose list holds no image files: nothing is asked and a
// box says so, "There is nothing to lock: holiday has no image files.", with the
// subfolders it did not enter.
OutcomeNotice NothingInFolderNotice(LockAction action, const QString &folderName, int subfolders);

// File > Delete, when the file could not be deleted for good: "beach.jpg could not
// be deleted: its folder does not allow changes."
QString DeleteFailureText(const QString &name, FailureReason reason);

// What a folder job came to: its counts, the files that failed with their reasons
// (the first NamedProblems of them, then how many more), and whether it was stopped
// before its end and how far it had come.
class FolderJobSummary
{
public:
    static constexpr int NamedProblems = 10;

    FolderJobSummary(LockAction action, int listed);

    // The next file of the list, in the order the job met them.
    void add(const QString &name, const FileOutcome &outcome);
    // The job stopped after the files added so far; the rest were not touched.
    void setStopped() { m_stopped = true; }
    // The folder's subfolders, which the job did not enter: the summary says how many.
    void setSubfoldersNotEntered(int count) { m_subfolders = count; }

    int processed() const { return m_processed; }
    bool stopped() const { return m_stopped; }
    // True when a file failed or was left with a plain copy under another name.
    bool hasProblems() const { return !m_problems.isEmpty(); }
    // A note when nothing failed, else a box naming the failures.
    OutcomeNotice notice() const;

private:
    LockAction m_action;
    int m_listed;
    int m_processed = 0;
    int m_done = 0;
    int m_alreadyThere = 0;
    int m_failed = 0;
    bool m_stopped = false;
    int m_subfolders = 0;
    QList<QString> m_problems;
};
