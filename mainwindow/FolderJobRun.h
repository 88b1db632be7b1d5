#pragma once

#include "FolderJob.h"
#include "LockOutcomeText.h"
#include "frmProgress.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

// What the main window keeps of the folder job it runs (frmMain_Lock.cpp): the files
// listed when it began, how far it has come, its progress window, the worker doing
// the files, and what it came to so far. Lock > File and Unlock > File run as a job
// of one file too (singleFile), without a progress window.
struct FolderJobRun {
    FolderJobRun(LockAction action, const QStringList &names, const QStringList &paths)
        : action(action), names(names), paths(paths), summary(action, int(names.size()))
    {
    }
    ~FolderJobRun()
    {
        // The file in hand is finished before the window it reports to goes.
        worker.reset();
        delete progress;
    }
    FolderJobRun(const FolderJobRun &) = delete;
    FolderJobRun &operator=(const FolderJobRun &) = delete;

    const LockAction action;
    // The names as listed and their full paths, in list order.
    const QStringList names;
    const QStringList paths;
    FolderJobSummary summary;
    // The file being done, or shown as the next one and about to start.
    int next = 0;
    // The file whose name the progress window shows; -1 before the first.
    int shown = -1;
    // The person asked to stop: after the file in hand, no other starts.
    bool stop = false;
    // A step waits for the answer to the question asked on closing the window.
    bool waiting = false;
    QPointer<frmProgress> progress;
    std::unique_ptr<FolderJob> worker;
    // A single-file command: what became of its file once the worker is done, told
    // as the command tells it, and the key a file locked just now is shown with.
    bool singleFile = false;
    std::optional<FileOutcome> outcome;
    ProtectedVersion now = ProtectedVersion::NotProtected;
    SecretBytes keyToShow;
    // What the status bar says while the one file is done.
    QString note;
    // The focus before the job took the controls' input away.
    QPointer<QWidget> focus;
};
