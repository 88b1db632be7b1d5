#pragma once

#include "FolderTree.h"

class QFileSystemModel;
class QModelIndex;
class UserInputTreeView;

// The folder tree: every folder from the root "/" down, hidden ones left out,
// read lazily and in the background by QFileSystemModel, so a large or slow
// folder never holds up the window.
class FolderTreeView : public FolderTree
{
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget *parent = nullptr);

    // "/" until a folder is selected.
    QString selectedFolder() const override;
    // The cleaned absolute path of an existing folder (relative paths count from
    // the working directory); nothing for anything else.
    std::optional<QString> locateFolder(const QString &path) const override;
    void selectFolder(const QString &folder) override;

private:
    void onCurrentChanged(const QModelIndex &current);
    void onDirectoryLoaded(const QString &directory);
    // Selects, expands the parents of, and scrolls to the folder being revealed.
    void revealFolder();
    void forgetFolderToReveal();

    QFileSystemModel *m_model = nullptr;
    UserInputTreeView *m_tree = nullptr;
    // The folder selectFolder asked for, kept while its parents load: each parent
    // that loads adds rows above it, so the tree is scrolled to it again.
    QString m_folderToReveal;
    bool m_selecting = false;
};
