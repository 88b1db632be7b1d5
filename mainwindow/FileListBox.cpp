#include "FileListBox.h"

#include "FileNames.h"
#include "FileReplace.h"
#include "FolderEntries.h"
#include "ImageFormats.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kRawNameRole = Qt::UserRole;
constexpr int kNameIsTextRole = Qt::UserRole + 1;
constexpr int kSettleMs = 100;

// The C locale's collation compares code points and ignores numeric mode, which
// would put "img10" before "img2"; such systems get English collation instead.
QLocale collationLocale()
{
    const QLocale system;
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

} // namespace

FileListBox::FileListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, &FileListBox::folderChanged);
}

QString FileListBox::NameNotTextNote()
{
    return QStringLiteral("The name of this file is not valid text: each \uFFFD in it stands for a byte that "
                          "is not.");
}

const QStringList &FileListBox::ImagePatterns()
{
    return ImageNamePatterns();
}

QList<FileListBox::Entry> FileListBox::ListImageFiles(const QString &folder)
{
    // Not QDir: it hands out names already decoded, and a name that is not valid text
    // comes back as another name that opens nothing.
    QList<Entry> entries;
    bool leftoverSeen = false;
    for (const FolderEntry &found : ListFolderEntries(folder)) {
        leftoverSeen = leftoverSeen || isTemporaryName(found.rawName);
        // Hidden files stay out; folders, devices, pipes and broken links are not images.
        if (found.rawName.startsWith('.') || !found.isFile || !IsImageFileName(found.displayName))
            continue;
        entries.append({found.rawName, found.name, found.displayName, found.nameIsText});
    }
    // A lock or unlock killed between naming its new file and the rename left it
    // here; after an unlock it holds the plain picture. Seeing the folder is enough
    // to clear it, not only the next replace in it.
    if (leftoverSeen)
        removeLeftoverTemporariesIn(folder);

    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One sort key a name is far cheaper than collating every comparison.
    std::vector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        keys.emplace_back(collator.sortKey(entries.at(i).shownName), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const int order = a.first.compare(b.first);
        // Names equal to the collator ("a.jpg", "A.jpg") keep a fixed order.
        return order != 0 ? order < 0 : entries.at(a.second).rawName < entries.at(b.second).rawName;
    });
    QList<Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto &key : keys)
        sorted.append(entries.at(key.second));
    return sorted;
}

void FileListBox::setPath(const QString &folder)
{
    m_path = folder;
    clear();
    watchFolder();
    Refresh();
}

void FileListBox::watchFolder()
{
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_changedWhileHeld = false;
    if (!m_path.isEmpty() && QFileInfo(m_path).isDir())
        m_watcher.addPath(m_path);
}

void FileListBox::Refresh()
{
    const QList<Entry> entries = m_path.isEmpty() ? QList<Entry>() : ListImageFiles(m_path);
    const QListWidgetItem *selected = currentIsSelected() ? currentItem() : nullptr;
    const QByteArray selectedName = selected ? selected->data(kRawNameRole).toByteArray() : QByteArray();
    const int scrolled = verticalScrollBar()->value();

    setUpdatesEnabled(false);
    clear();
    QListWidgetItem *reselect = nullptr;
    for (const Entry &entry : entries) {
        auto *item = new QListWidgetItem(entry.shownName, this);
        item->setData(kRawNameRole, entry.rawName);
        item->setData(kNameRole, entry.name);
        item->setData(kNameIsTextRole, entry.nameIsText);
        if (!entry.nameIsText) {
            QFont marked = item->font();
            marked.setItalic(true);
            item->setFont(marked);
            item->setToolTip(NameNotTextNote());
        }
        if (selected && entry.rawName == selectedName)
            reselect = item;
    }
    if (reselect)
        setCurrentItem(reselect);
    verticalScrollBar()->setValue(scrolled);
    setUpdatesEnabled(true);
    // A watch is lost when the folder is replaced; take it up again.
    if (m_watcher.directories().isEmpty() && !m_path.isEmpty() && QFileInfo(m_path).isDir())
        m_watcher.addPath(m_path);
}

void FileListBox::holdFolderChanges(bool hold)
{
    m_held = hold;
    if (!hold && m_changedWhileHeld) {
        m_changedWhileHeld = false;
        Refresh();
    }
}

void FileListBox::folderChanged()
{
    if (m_held) {
        m_changedWhileHeld = true;
        return;
    }
    Refresh();
}

bool FileListBox::currentIsSelected() const
{
    const QListWidgetItem *item = currentItem();
    return item && item->isSelected();
}

QString FileListBox::FileName() const
{
    return currentIsSelected() ? currentItem()->data(kNameRole).toString() : QString();
}

bool FileListBox::SelectedNameIsText() const
{
    return !currentIsSelected() || currentItem()->data(kNameIsTextRole).toBool();
}

QString FileListBox::List(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(kNameRole).toString() : QString();
}

bool FileListBox::ListedNameIsText(int index) const
{
    const QListWidgetItem *it = item(index);
    return !it || it->data(kNameIsTextRole).toBool();
}

// A file is chosen when the user's event has made a row current and selected that
// was not both before; the view may move the current row before it selects it, so
// only the state after the whole event counts.
template <typename Handler>
void FileListBox::asUserAction(Handler &&handle)
{
    const int rowBefore = currentRow();
    const bool selectedBefore = currentIsSelected();
    handle();
    if (currentIsSelected() && (currentRow() != rowBefore || !selectedBefore))
        emit fileClicked();
}

void FileListBox::keyPressEvent(QKeyEvent *event)
{
    asUserAction([&] { QListWidget::keyPressEvent(event); });
}

void FileListBox::mousePressEvent(QMouseEvent *event)
{
    const bool selectedBefore = currentIsSelected();
    const int rowBefore = currentRow();
    asUserAction([&] { QListWidget::mousePressEvent(event); });
    // A click on the file already selected moves nothing, yet asks to see it again.
    if (selectedBefore && currentRow() == rowBefore && event->button() == Qt::LeftButton) {
        const QListWidgetItem *hit = itemAt(event->position().toPoint());
        if (hit && hit == currentItem() && hit->isSelected())
            emit fileClicked();
    }
}

void FileListBox::mouseMoveEvent(QMouseEvent *event)
{
    asUserAction([&] { QListWidget::mouseMoveEvent(event); });
}

void FileListBox::focusInEvent(QFocusEvent *event)
{
    const bool hadCurrent = currentItem() != nullptr;
    QListWidget::focusInEvent(event);
    // The view makes the first row current, unselected, when the list gets the
    // focus: the first Down would then skip it, and Home or Space would select a
    // file without it being shown. With no row current the first key lands on the
    // first file and shows it.
    if (!hadCurrent && currentItem() && !currentIsSelected())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}
