#pragma once

#include <deque>
#include <memory>
#include <QAbstractListModel>
#include <QString>
#include <QTimer>

#include "ui/i18n/Translate.h"

namespace tessaly {

// The toasts on screen, oldest first. Each goes away after its time; a new one beyond the
// visible maximum pushes the oldest out. Roles: "toastKind" ("success", "info", "warning",
// "error", "loading") and "message".
//
// A toast in the interface's own words is kept as its translation key and values and follows
// the language while it shows; a message from elsewhere (the platform, the print service) stays
// as it came.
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

    // An unknown kind shows as "info". `message` is shown as it is.
    Q_INVOKABLE void show(const QString& kind, const QString& message);
    // A toast of the interface's own words: `key` filled with `values` in the current language.
    void showText(const QString& kind, const QString& key, const TranslationValues& values = {});
    // Toasts of the interface's own words change to `language` (also the language of new ones).
    void setLanguage(const QString& language);
    Q_INVOKABLE void clear();

private:
    struct Toast {
        quint64 id;
        QString kind;
        QString message;
        std::unique_ptr<QTimer> timer;
        QString key; // empty: `message` came from elsewhere
        TranslationValues values;
    };
    void add(Toast toast);
    void remove(quint64 id);

    std::deque<Toast> m_toasts;
    quint64 m_nextId = 1;
    QString m_language = QStringLiteral("en");
};

} // namespace tessaly
