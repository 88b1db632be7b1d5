#pragma once

#include "StrongFormat.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

class FileListBox;

// Marks the protected files of a file list with a small lock before the name, one
// for each format: amber with a keyhole for the compatible one, green with a tick
// for the strong one, grey for a newer version this one cannot open; a row's
// tooltip names the format and what it holds against (ProtectionText.h).
// Telling a protected file from a plain one takes reading its first 255 bytes, so
// it is found out only for the rows the list paints, and in a worker thread: a big
// folder lists as fast as without marks and scrolling never waits for the disk.
// A row shows no mark until its answer arrives. When the list is filled again
// (another folder, a refresh) every answer is forgotten, and answers still on
// their way for the old content are dropped.
class LockMarks : public QObject
{
    Q_OBJECT
public:
    // Unknown until the file was read; then what protects it.
    enum class State { Unknown, Plain, Compatible, Strong, NewerVersion };
    static State stateOf(ProtectedVersion version);
    static ProtectedVersion versionOf(State state);
    static bool isProtected(State state) { return state != State::Unknown && state != State::Plain; }

    // Installs the marks as the list's item delegate; the list owns the object.
    explicit LockMarks(FileListBox *list);
    ~LockMarks() override;

    // What is known of the listed file name.
    State state(const QString &name) const;
    // The named file was just locked or unlocked: reads it again at once and
    // repaints the list.
    void markChanged(const QString &name);
    // The same, with what protects the file now, read already elsewhere (a folder
    // job's worker): nothing is read here.
    void markChanged(const QString &name, ProtectedVersion now);

signals:
    // Answers for these names arrived or changed.
    void marksChanged(const QStringList &names);

private:
    friend class LockMarkDelegate;
    // A row of name is being painted without an answer: have it checked.
    void request(const QString &name);
    void startChecks();
    void takeAnswers(quint64 generation, const QStringList &names, const QList<State> &states);
    // The list holds other names now: drop every answer, given and coming.
    void forgetAll();
    void forgetIfFolderChanged();

    FileListBox *m_list;
    QString m_folder;
    QHash<QString, State> m_states;
    QSet<QString> m_asked; // waiting or being checked
    QStringList m_waiting;
    bool m_startQueued = false;
    quint64 m_generation = 0;
    QThreadPool m_pool;
};
