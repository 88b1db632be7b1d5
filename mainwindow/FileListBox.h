#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QList>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTimer>

// The list of the image files of one folder, as a file manager would show them:
// names that match ImagePatterns() whatever their letter case, hidden files left
// out, in natural order ("img2" before "img10"). Setting the folder always reads it
// again; a folder that cannot be read gives an empty list. The list follows the
// folder: files that other programs add, remove or rename show up by themselves,
// the selection staying where it can.
//
// A name that is not valid text (bytes that are no UTF-8) is listed like any other:
// the names the list hands out are path texts that carry such bytes escaped, so the
// core's file routines open the file by its very bytes (FileNames.h). The row shows
// U+FFFD for each such byte and is marked (italic, with a tooltip).
class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    // One image file of a folder.
    struct Entry {
        QByteArray rawName; // as the file system holds it
        QString name;       // the path text of the name, which opens the file
        QString shownName;  // as shown: U+FFFD where rawName is not text
        bool nameIsText = true;
    };
    // The item data role that holds a row's name (Entry::name); the display role
    // holds the shown name.
    static constexpr int kNameRole = Qt::UserRole + 2;
    // What the mark of such a name says, and the status bar when it is shown.
    static QString NameNotTextNote();

    explicit FileListBox(QWidget *parent = nullptr);

    // One wildcard pattern for each extension of the readable formats.
    static const QStringList &ImagePatterns();
    // The image files in folder, sorted.
    static QList<Entry> ListImageFiles(const QString &folder);

    QString Path() const { return m_path; }
    void setPath(const QString &folder);
    // Reads the current folder again, keeping the selection where the file is
    // still there.
    void Refresh();

    // Name of the selected file (its path text), "" when none is selected.
    QString FileName() const;
    // False when the selected file's name is not valid text.
    bool SelectedNameIsText() const;
    int ListCount() const { return count(); }
    // The name (path text) of a row.
    QString List(int index) const;
    bool ListedNameIsText(int index) const;

    // While held, changes in the folder only wait (a folder job works on the list
    // as it stood); on release the list catches up with them.
    void holdFolderChanges(bool hold);

signals:
    // The user made a file current and selected: a click, a click on the selected
    // file again, or a key. Emitted once for each such action, never for a change
    // the program makes.
    void fileClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    template <typename Handler>
    void asUserAction(Handler &&handle);
    bool currentIsSelected() const;
    void watchFolder();
    void folderChanged();

    QString m_path;
    QFileSystemWatcher m_watcher;
    // Gathers the bursts of changes one rename or copy brings into one reading.
    QTimer m_settle;
    bool m_held = false;
    bool m_changedWhileHeld = false;
};
