#include "LockMarks.h"

#include "FileListBox.h"
#include "ProtectionText.h"
#include "modCrypto.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Answers travel back in batches of this many, so the first rows get their
// marks before a long batch is through.
constexpr int kAnswerBatch = 32;

// Only a regular file is read (the probe opens nothing else): opening a FIFO would
// block the worker. The path may carry a name's bytes that are not text.
LockMarks::State stateOfFile(const QString &path)
{
    return LockMarks::stateOf(ProtectedFileVersion(path));
}

// How a padlock of one format looks: the colours of its body and outline, and
// what is drawn on the body.
struct PadlockLook {
    QColor body;
    QColor outline;
    enum class Sign { Keyhole, Tick } sign;
};

// A padlock drawn at the size asked for; no icon theme is needed for it.
QPixmap padlock(int side, const PadlockLook &look)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 16.0;
    // The shackle: an arch above the body.
    painter.setPen(QPen(look.outline, 1.8 * unit));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(5 * unit, 8 * unit);
    shackle.lineTo(5 * unit, 5.5 * unit);
    shackle.arcTo(QRectF(5 * unit, 2 * unit, 6 * unit, 6 * unit), 180, -180);
    shackle.lineTo(11 * unit, 8 * unit);
    painter.drawPath(shackle);
    // The body.
    painter.setPen(QPen(look.outline, unit));
    painter.setBrush(look.body);
    painter.drawRoundedRect(QRectF(3 * unit, 7.5 * unit, 10 * unit, 7.5 * unit), 1.2 * unit, 1.2 * unit);
    if (look.sign == PadlockLook::Sign::Keyhole) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.outline);
        painter.drawEllipse(QPointF(8 * unit, 10.5 * unit), 1.1 * unit, 1.1 * unit);
        painter.drawRect(QRectF(7.5 * unit, 10.5 * unit, unit, 2.5 * unit));
    } else {
        // A tick, so the strong mark differs from the other in shape as well as colour.
        painter.setPen(QPen(Qt::white, 1.5 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(5.6 * unit, 11.2 * unit);
        tick.lineTo(7.4 * unit, 13 * unit);
        tick.lineTo(10.6 * unit, 9.6 * unit);
        painter.drawPath(tick);
    }
    return pixmap;
}

QIcon makeIcon(const PadlockLook &look)
{
    QIcon made;
    for (int side : {16, 32})
        made.addPixmap(padlock(side, look));
    return made;
}

// The mark of a protected file's format; a null icon for a plain one.
const QIcon &lockIcon(LockMarks::State state)
{
    static const QIcon none;
    static const QIcon compatible = makeIcon({QColor(232, 180, 40), QColor(90, 62, 10), PadlockLook::Sign::Keyhole});
    static const QIcon strong = makeIcon({QColor(46, 140, 70), QColor(16, 64, 30), PadlockLook::Sign::Tick});
    static const QIcon newer = makeIcon({QColor(170, 170, 170), QColor(80, 80, 80), PadlockLook::Sign::Keyhole});
    switch (state) {
    case LockMarks::State::Compatible:
        return compatible;
    case LockMarks::State::Strong:
        return strong;
    case LockMarks::State::NewerVersion:
        return newer;
    case LockMarks::State::Unknown:
    case LockMarks::State::Plain:
        break;
    }
    return none;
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

    // A protected file's row says what its format holds against, after what the
    // row says of itself (a name that is not valid text).
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        const QString format =
            ProtectionToolTip(LockMarks::versionOf(m_marks->state(index.data(FileListBox::kNameRole).toString())));
        if (!event || !view || event->type() != QEvent::ToolTip || format.isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString own = index.data(Qt::ToolTipRole).toString();
        QToolTip::showText(event->globalPos(), own.isEmpty() ? format : own + QLatin1Char('\n') + format, view,
                           option.rect);
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
        const LockMarks::State state = m_marks->state(index.data(FileListBox::kNameRole).toString());
        if (LockMarks::isProtected(state))
            option->icon = lockIcon(state);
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

LockMarks::State LockMarks::stateOf(ProtectedVersion version)
{
    switch (version) {
    case ProtectedVersion::NotProtected:
        break;
    case ProtectedVersion::Compatible:
        return State::Compatible;
    case ProtectedVersion::Strong:
        return State::Strong;
    case ProtectedVersion::Unknown:
        return State::NewerVersion;
    }
    return State::Plain;
}

ProtectedVersion LockMarks::versionOf(State state)
{
    switch (state) {
    case State::Unknown:
    case State::Plain:
        break;
    case State::Compatible:
        return ProtectedVersion::Compatible;
    case State::Strong:
        return ProtectedVersion::Strong;
    case State::NewerVersion:
        return ProtectedVersion::Unknown;
    }
    return ProtectedVersion::NotProtected;
}

void LockMarks::markChanged(const QString &name)
{
    forgetIfFolderChanged();
    const QString folder = m_list->Path();
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    markChanged(name, ProtectedFileVersion(path));
}

void LockMarks::markChanged(const QString &name, ProtectedVersion now)
{
    forgetIfFolderChanged();
    m_states.insert(name, stateOf(now));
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
        auto send = [this, generation](const QStringList &batch, const QList<State> &states) {
            QMetaObject::invokeMethod(
                this, [this, generation, batch, states] { takeAnswers(generation, batch, states); },
                Qt::QueuedConnection);
        };
        QStringList batch;
        QList<State> states;
        for (const QString &name : names) {
            batch.append(name);
            states.append(stateOfFile(folder + name));
            if (batch.size() == kAnswerBatch) {
                send(batch, states);
                batch.clear();
                states.clear();
            }
        }
        if (!batch.isEmpty())
            send(batch, states);
    });
}

void LockMarks::takeAnswers(quint64 generation, const QStringList &names, const QList<State> &states)
{
    if (generation != m_generation)
        return;
    for (int i = 0; i < names.size(); ++i) {
        m_asked.remove(names.at(i));
        // A lock or unlock since the question was asked already gave the newer answer.
        if (!m_states.contains(names.at(i)))
            m_states.insert(names.at(i), states.at(i));
    }
    m_list->viewport()->update();
    emit marksChanged(names);
}
