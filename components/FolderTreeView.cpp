/*
 * Shows every folder under the root in a tree backed by QFileSystemModel, and keeps a requested
 * folder in view while the model loads in the background. selectFolder stores the target and
 * reveals it. It is revealed again after each load of the target or one of its parents, and after
 * each re-sort, until user input or a scroll bar action clears it.
 */
#include "FolderTreeView.h"

#include "UserInputTreeView.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr auto kRoot = "/";

// True when folder is ancestor or lies under it, and "/" contains everything. The added separator
// keeps "/home/ab" from counting as inside "/home/a".
bool isSameOrInside(const QString &folder, const QString &ancestor)
{
    if (ancestor == QLatin1String(kRoot))
        return true;
    return folder == ancestor || folder.startsWith(ancestor + QLatin1Char('/'));
}

} // namespace

FolderTreeView::FolderTreeView(QWidget *parent)
    : FolderTree(parent), m_model(new QFileSystemModel(this)), m_tree(new UserInputTreeView(this))
{
    // Folders only, hidden ones left out (QDir::Hidden is not among the filters).
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    m_model->setRootPath(QLatin1String(kRoot));

    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    // Column 0 holds the name; the model's size, type and date columns stay hidden.
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setUniformRowHeights(true);
    m_tree->setAnimated(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(m_tree);
    setFocusProxy(m_tree);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderTreeView::onCurrentChanged);
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &FolderTreeView::onDirectoryLoaded);
    // Sorting happens after loading and moves rows; keep the revealed folder in view.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!m_folderToReveal.isEmpty())
            revealFolder();
    });
    connect(m_tree, &UserInputTreeView::userInputStarted, this, &FolderTreeView::forgetFolderToReveal);
    connect(m_tree->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &FolderTreeView::forgetFolderToReveal);

    // Until the user acts, the tree shows "/" selected and in view.
    m_folderToReveal = QLatin1String(kRoot);
    revealFolder();
}

QString FolderTreeView::selectedFolder() const
{
    const QModelIndex current = m_tree->currentIndex();
    return current.isValid() ? m_model->filePath(current) : QString::fromLatin1(kRoot);
}

std::optional<QString> FolderTreeView::locateFolder(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    // Only what is a folder now passes. absoluteFilePath resolves a relative path against the
    // working directory, and cleanPath drops ".", ".." and repeated separators.
    if (!info.isDir())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

void FolderTreeView::selectFolder(const QString &folder)
{
    const std::optional<QString> located = locateFolder(folder);
    if (!located)
        return;
    m_folderToReveal = *located;
    revealFolder();
}

void FolderTreeView::revealFolder()
{
    // The model creates the nodes of an existing path on demand, so the index is
    // there at once; the parents' other folders arrive later.
    const QModelIndex index = m_model->index(m_folderToReveal);
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    // m_selecting marks this change as made by the code, so onCurrentChanged emits nothing. An
    // index that is already current is left alone.
    if (m_tree->currentIndex() != index) {
        m_selecting = true;
        m_tree->setCurrentIndex(index);
        m_selecting = false;
    }
    m_tree->scrollTo(index);
}

void FolderTreeView::forgetFolderToReveal()
{
    m_folderToReveal.clear();
}

void FolderTreeView::onDirectoryLoaded(const QString &directory)
{
    // Only a load of the target itself or one of its parents can move its row.
    if (!m_folderToReveal.isEmpty() && isSameOrInside(m_folderToReveal, QDir::cleanPath(directory)))
        revealFolder();
}

void FolderTreeView::onCurrentChanged(const QModelIndex &current)
{
    // Emits only for changes the user made in the tree, never for those made by revealFolder.
    if (m_selecting || !m_tree->handlingUserInput() || !current.isValid())
        return;
    emit folderChosen(m_model->filePath(current));
}
