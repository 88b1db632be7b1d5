#include "FileListBox.h"

#include "ImageFormats.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QLocale>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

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
    connect(this, &QListWidget::currentRowChanged, this, &FileListBox::onCurrentRowChanged);
}

const QStringList &FileListBox::ImagePatterns()
{
    return ImageNamePatterns();
}

QStringList FileListBox::ListImageFiles(const QString &folder)
{
    // Without QDir::CaseSensitive the patterns match ".JPG" too; without
    // QDir::Hidden dot files stay out.
    QDirIterator it(folder, ImagePatterns(), QDir::Files);
    QStringList names;
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }

    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One sort key a name is far cheaper than collating every comparison.
    std::vector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        keys.emplace_back(collator.sortKey(names.at(i)), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const int order = a.first.compare(b.first);
        // Names equal to the collator ("a.jpg", "A.jpg") keep a fixed order.
        return order != 0 ? order < 0 : names.at(a.second) < names.at(b.second);
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto &key : keys)
        sorted.append(names.at(key.second));
    return sorted;
}

void FileListBox::setPath(const QString &folder)
{
    m_path = folder;
    Refresh();
}

void FileListBox::Refresh()
{
    const QStringList names = m_path.isEmpty() ? QStringList() : ListImageFiles(m_path);
    setUpdatesEnabled(false);
    clear();
    addItems(names);
    setUpdatesEnabled(true);
}

QString FileListBox::FileName() const
{
    const QListWidgetItem *item = currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

QString FileListBox::List(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->text() : QString();
}

void FileListBox::onCurrentRowChanged(int row)
{
    if (m_inUserAction && row >= 0)
        m_rowMovedByUser = true;
}

// The view moves the current row before it selects it; the file counts as
// chosen once the user's event has been handled completely.
template <typename Handler>
void FileListBox::asUserAction(Handler &&handle)
{
    const QScopedValueRollback action(m_inUserAction, true);
    m_rowMovedByUser = false;
    handle();
    if (m_rowMovedByUser) {
        m_rowMovedByUser = false;
        emit fileClicked();
    }
}

void FileListBox::keyPressEvent(QKeyEvent *event)
{
    asUserAction([&] { QListWidget::keyPressEvent(event); });
}

void FileListBox::mousePressEvent(QMouseEvent *event)
{
    const int rowBefore = currentRow();
    asUserAction([&] { QListWidget::mousePressEvent(event); });
    // A click on the file already selected moves nothing, yet asks to see it again.
    if (currentRow() == rowBefore && event->button() == Qt::LeftButton) {
        const QListWidgetItem *hit = itemAt(event->position().toPoint());
        if (hit && hit == currentItem() && hit->isSelected())
            emit fileClicked();
    }
}

void FileListBox::mouseMoveEvent(QMouseEvent *event)
{
    asUserAction([&] { QListWidget::mouseMoveEvent(event); });
}
