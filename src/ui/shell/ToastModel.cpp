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
    if (int(m_toasts.size()) >= kMaxVisible) {
        beginRemoveRows({}, 0, 0);
        m_toasts.pop_front();
        endRemoveRows();
    }
    const quint64 id = m_nextId++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(kLifetimeMs);
    connect(timer.get(), &QTimer::timeout, this, [this, id] { remove(id); });
    timer->start();
    const int row = int(m_toasts.size());
    beginInsertRows({}, row, row);
    m_toasts.push_back(
        Toast {id, knownKind(kind) ? kind : QStringLiteral("info"), message, std::move(timer)});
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
