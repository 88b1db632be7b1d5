#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

// The list of the image files of one folder, as a file manager would show them:
// names that match ImagePatterns() whatever their letter case, hidden files left
// out, in natural order ("img2" before "img10"). Setting the folder always reads it
// again; a folder that cannot be read gives an empty list.
class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit FileListBox(QWidget *parent = nullptr);

    // One wildcard pattern for each extension of the readable formats.
    static const QStringList &ImagePatterns();
    // The names (without folder) of the image files in folder, sorted.
    static QStringList ListImageFiles(const QString &folder);

    QString Path() const { return m_path; }
    void setPath(const QString &folder);
    // Reads the current folder again; the selection is dropped.
    void Refresh();

    // Name of the selected file, "" when none is selected.
    QString FileName() const;
    int ListCount() const { return count(); }
    QString List(int index) const;

signals:
    // The user selected a file: a click, a click on the selected file again, or a
    // key that moved the selection. Emitted once for each such action, never for a
    // change the program makes.
    void fileClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void onCurrentRowChanged(int row);
    template <typename Handler>
    void asUserAction(Handler &&handle);

    QString m_path;
    // True while a key or mouse event of the user is being handled; a selection
    // that moves then is the user's doing.
    bool m_inUserAction = false;
    bool m_rowMovedByUser = false;
};
