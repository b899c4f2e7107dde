#pragma once

#include "ui/i18n/Translate.h"

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

class QJSEngine;

namespace tessaly {

class AppStore;

// Translation bound to the application's current language. In QML, `Translator.t(key, values)`
// is a property holding a function, so every binding that calls it is re-evaluated the moment
// the language changes; C++ calls `text(key, values)`.
class Translator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QJSValue t READ function NOTIFY languageChanged)

public:
    Translator(AppStore& store, QJSEngine* engine = nullptr, QObject* parent = nullptr);

    QString language() const;
    QString text(const QString& key, const TranslationValues& values = {}) const;

    // The engine whose functions `t` returns (set once the QML engine exists).
    void setEngine(QJSEngine* engine);
    QJSValue function();

    // Fills `key` for `language` with the members of a JS object, in their order.
    Q_INVOKABLE QString translateWith(
        const QString& key, const QString& language, const QJSValue& values) const;
    Q_INVOKABLE void setLanguage(const QString& language);
    // A moment as the interface language writes it, short and local: the time alone today,
    // date and time on another day; empty when `at` is invalid.
    Q_INVOKABLE QString shortTime(const QDateTime& at) const;
    static QString shortTime(const QDateTime& at, const QString& language, const QDateTime& now);

Q_SIGNALS:
    void languageChanged();

private:
    AppStore& m_store;
    QPointer<QJSEngine> m_engine;
    QJSValue m_function;
    QString m_functionLanguage;
};

} // namespace tessaly
