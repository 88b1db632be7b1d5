#include "LockMarks.h"

#include "FileListBox.h"
#include "modCrypto.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace {

// Answers travel back in batches of this many, so the first rows get their
// marks before a long batch is through.
constexpr int kAnswerBatch = 32;

// Only a regular file is read (IsEncryptedFile opens nothing else): opening a FIFO
// would block the worker. The path may carry a name's bytes that are not text.
bool isProtectedFile(const QString &path)
{
    return IsEncryptedFile(path);
}

// A padlock drawn at the size asked for; no icon theme is needed for it.
QPixmap padlock(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 16.0;
    const QColor outline(90, 62, 10);
    // The shackle: an arch above the body.
    painter.setPen(QPen(outline, 1.8 * unit));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(5 * unit, 8 * unit);
    shackle.lineTo(5 * unit, 5.5 * unit);
    shackle.arcTo(QRectF(5 * unit, 2 * unit, 6 * unit, 6 * unit), 180, -180);
    shackle.lineTo(11 * unit, 8 * unit);
    painter.drawPath(shackle);
    // The body, with a keyhole.
    painter.setPen(QPen(outline, unit));
    painter.setBrush(QColor(232, 180, 40));
    painter.drawRoundedRect(QRectF(3 * unit, 7.5 * unit, 10 * unit, 7.5 * unit), 1.2 * unit, 1.2 * unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(outline);
    painter.drawEllipse(QPointF(8 * unit, 10.5 * unit), 1.1 * unit, 1.1 * unit);
    painter.drawRect(QRectF(7.5 * unit, 10.5 * unit, unit, 2.5 * unit));
    return pixmap;
}

const QIcon &lockIcon()
{
    static const QIcon icon = [] {
        QIcon made;
        for (int side : {16, 32})
            made.addPixmap(padlock(side));
        return made;
    }();
    return icon;
}

} // namespace

// Draws the mark; a row painted without an answer asks for one. Every row keeps
// room for the mark, so the names stay in line.
class LockMarkDelegate : public QStyledItemDelegate
{
public:
    LockMarkDelegate(LockMarks *marks, QObject *parent) : QStyledItemDelegate(parent), m_marks(marks) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString name = index.data(FileListBox::kNameRole).toString();
        if (m_marks->state(name) == LockMarks::State::Unknown)
            m_marks->request(name);
        QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
        if (m_marks->state(index.data(FileListBox::kNameRole).toString()) == LockMarks::State::Protected)
            option->icon = lockIcon();
    }

private:
    LockMarks *m_marks;
};

LockMarks::LockMarks(FileListBox *list) : QObject(list), m_list(list), m_folder(list->Path())
{
    // One reader: the answers come from one disk, and order keeps the rows on
    // screen first.
    m_pool.setMaxThreadCount(1);
    list->setItemDelegate(new LockMarkDelegate(this, list));
    connect(list->model(), &QAbstractItemModel::modelReset, this, &LockMarks::forgetAll);
}

LockMarks::~LockMarks()
{
    m_pool.clear();
    m_pool.waitForDone();
}

LockMarks::State LockMarks::state(const QString &name) const
{
    return m_states.value(name, State::Unknown);
}

void LockMarks::markChanged(const QString &name)
{
    forgetIfFolderChanged();
    const QString folder = m_list->Path();
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    m_states.insert(name, isProtectedFile(path) ? State::Protected : State::Plain);
    m_list->viewport()->update();
    emit marksChanged({name});
}

void LockMarks::forgetIfFolderChanged()
{
    if (m_list->Path() != m_folder)
        forgetAll();
}

void LockMarks::forgetAll()
{
    ++m_generation;
    m_folder = m_list->Path();
    m_states.clear();
    m_asked.clear();
    m_waiting.clear();
    m_pool.clear();
}

void LockMarks::request(const QString &name)
{
    forgetIfFolderChanged();
    if (name.isEmpty() || m_asked.contains(name) || m_states.contains(name))
        return;
    m_asked.insert(name);
    m_waiting.append(name);
    // Rows are painted one after another: they go out together once painting ends.
    if (!m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &LockMarks::startChecks, Qt::QueuedConnection);
    }
}

void LockMarks::startChecks()
{
    m_startQueued = false;
    if (m_waiting.isEmpty())
        return;
    const QStringList names = std::exchange(m_waiting, {});
    const QString folder = m_folder.endsWith(QLatin1Char('/')) ? m_folder : m_folder + QLatin1Char('/');
    const quint64 generation = m_generation;
    m_pool.start([this, names, folder, generation] {
        // The object outlives every job (its destructor waits for them), and an
        // answer still queued when it goes is dropped with it.
        auto send = [this, generation](const QStringList &batch, const QList<bool> &flags) {
            QMetaObject::invokeMethod(
                this, [this, generation, batch, flags] { takeAnswers(generation, batch, flags); },
                Qt::QueuedConnection);
        };
        QStringList batch;
        QList<bool> flags;
        for (const QString &name : names) {
            batch.append(name);
            flags.append(isProtectedFile(folder + name));
            if (batch.size() == kAnswerBatch) {
                send(batch, flags);
                batch.clear();
                flags.clear();
            }
        }
        if (!batch.isEmpty())
            send(batch, flags);
    });
}

void LockMarks::takeAnswers(quint64 generation, const QStringList &names, const QList<bool> &protectedFlags)
{
    if (generation != m_generation)
        return;
    for (int i = 0; i < names.size(); ++i) {
        m_asked.remove(names.at(i));
        // A lock or unlock since the question was asked already gave the newer answer.
        if (!m_states.contains(names.at(i)))
            m_states.insert(names.at(i), protectedFlags.at(i) ? State::Protected : State::Plain);
    }
    m_list->viewport()->update();
    emit marksChanged(names);
}
