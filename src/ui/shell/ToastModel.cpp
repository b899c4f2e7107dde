/*
 * Keeps a short queue of messages as a Qt list model and expires each one through its own
 * single-shot timer. A finished text and a translation key take the same insertion path, which
 * makes room, assigns an id and starts the timer; the timer later removes the toast by that id.
 * Rows shift as older toasts leave, so the id identifies a toast, not its row. Every change to the
 * deque sits between the matching begin and end calls, which keeps attached views in step.
 */
#include "ToastModel.h"

namespace tessaly {

namespace {
bool knownKind(const QString& kind)
{
    static const QStringList kinds {QStringLiteral("success"), QStringLiteral("info"),
        QStringLiteral("warning"), QStringLiteral("error"), QStringLiteral("loading")};
    return kinds.contains(kind);
}
} // namespace

ToastModel::ToastModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ToastModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent yields zero rows.
    return parent.isValid() ? 0 : int(m_toasts.size());
}

QVariant ToastModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Toast& toast = m_toasts[size_t(index.row())];
    switch (role) {
    case KindRole:
        return toast.kind;
    case MessageRole:
    case Qt::DisplayRole:
        return toast.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastModel::roleNames() const
{
    return {{KindRole, "toastKind"}, {MessageRole, "message"}};
}

void ToastModel::show(const QString& kind, const QString& message)
{
    add(Toast {0, kind, message, nullptr, {}, {}});
}

void ToastModel::showText(const QString& kind, const QString& key, const TranslationValues& values)
{
    add(Toast {0, kind, translate(key, m_language, values), nullptr, key, values});
}

void ToastModel::setLanguage(const QString& language)
{
    if (language == m_language)
        return;
    m_language = language;
    for (size_t row = 0; row < m_toasts.size(); ++row) {
        Toast& toast = m_toasts[row];
        if (toast.key.isEmpty())
            continue;
        toast.message = translate(toast.key, m_language, toast.values);
        const QModelIndex changed = index(int(row));
        // Only the text depends on the language, so the kind is not announced; the timer keeps
        // running, and a new language does not extend a toast's life.
        Q_EMIT dataChanged(changed, changed, {MessageRole, Qt::DisplayRole});
    }
}

void ToastModel::add(Toast toast)
{
    // With a maximum of 3, a fourth toast first removes row 0 and then enters at row 2. The
    // dropped toast's timer is destroyed with it and cannot fire later.
    if (int(m_toasts.size()) >= kMaxVisible) {
        beginRemoveRows({}, 0, 0);
        m_toasts.pop_front();
        endRemoveRows();
    }
    toast.id = m_nextId++;
    if (!knownKind(toast.kind))
        toast.kind = QStringLiteral("info");
    toast.timer = std::make_unique<QTimer>();
    toast.timer->setSingleShot(true);
    toast.timer->setInterval(kLifetimeMs);
    connect(toast.timer.get(), &QTimer::timeout, this, [this, id = toast.id] { remove(id); });
    toast.timer->start();
    const int row = int(m_toasts.size());
    beginInsertRows({}, row, row);
    m_toasts.push_back(std::move(toast));
    endInsertRows();
}

void ToastModel::clear()
{
    if (m_toasts.empty())
        return;
    beginResetModel();
    m_toasts.clear();
    endResetModel();
}

void ToastModel::remove(quint64 id)
{
    // An id that is no longer in the queue matches nothing and leaves the model as it is.
    for (size_t row = 0; row < m_toasts.size(); ++row) {
        if (m_toasts[row].id != id)
            continue;
        beginRemoveRows({}, int(row), int(row));
        // The timer that fired is being deleted from its own signal: let it go later.
        m_toasts[row].timer.release()->deleteLater();
        m_toasts.erase(m_toasts.begin() + std::ptrdiff_t(row));
        endRemoveRows();
        return;
    }
}

} // namespace tessaly
