#pragma once

#include <QString>
#include <QWidget>
#include <optional>

// What the main window asks of the folder tree. A folder is named by its full
// absolute path (no trailing separator, except for the root "/").
class FolderTree : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~FolderTree() override = default;

    // The folder now selected in the tree.
    virtual QString selectedFolder() const = 0;
    // The folder for a path, or nothing when no such folder exists.
    virtual std::optional<QString> locateFolder(const QString &path) const = 0;
    // Makes a located folder the selected one, expanding its parents and
    // scrolling it into view. Does not emit folderChosen.
    virtual void selectFolder(const QString &folder) = 0;

signals:
    // The user chose a folder (mouse or keyboard).
    void folderChosen(const QString &folder);
};
