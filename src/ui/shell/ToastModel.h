#pragma once

#include <deque>
#include <memory>
#include <QAbstractListModel>
#include <QString>
#include <QTimer>

namespace tessaly {

// The toasts on screen, oldest first. Each goes away after its time; a new one beyond the
// visible maximum pushes the oldest out. Roles: "toastKind" ("success", "info", "warning",
// "error", "loading") and "message".
class ToastModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int kMaxVisible = 3;
    static constexpr int kLifetimeMs = 4000;

    enum Role { KindRole = Qt::UserRole + 1, MessageRole };

    explicit ToastModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // An unknown kind shows as "info".
    Q_INVOKABLE void show(const QString& kind, const QString& message);
    Q_INVOKABLE void clear();

private:
    struct Toast {
        quint64 id;
        QString kind;
        QString message;
        std::unique_ptr<QTimer> timer;
    };
    void remove(quint64 id);

    std::deque<Toast> m_toasts;
    quint64 m_nextId = 1;
};

} // namespace tessaly
