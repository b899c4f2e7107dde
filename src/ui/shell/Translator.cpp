/*
 * Joins the store's current language to the translation functions for both C++ and QML. C++
 * callers get a text straight away, while QML reads a property that holds a JavaScript function;
 * calling that function leads back into this object with the language it was made for. The store
 * owns the language: setting it here only forwards to the store, whose change signal is passed on
 * so that bindings read the function again.
 */
#include "Translator.h"

#include "state/AppStore.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QLocale>
#include <QQmlEngine>

namespace tessaly {

Translator::Translator(AppStore& store, QJSEngine* engine, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_engine(engine)
{
    connect(&m_store, &AppStore::languageChanged, this, &Translator::languageChanged);
}

QString Translator::language() const
{
    return m_store.language();
}

QString Translator::text(const QString& key, const TranslationValues& values) const
{
    return translate(key, m_store.language(), values);
}

QString Translator::shortTime(const QDateTime& at) const
{
    return shortTime(at, language(), QDateTime::currentDateTime());
}

QString Translator::shortTime(const QDateTime& at, const QString& language, const QDateTime& now)
{
    if (!at.isValid())
        return {};
    // Both moments are compared as local dates, not by distance: at 00:10, a time of 23:50 the
    // evening before is written with its date, though only 20 minutes have passed.
    const QDateTime local = at.toLocalTime();
    const QLocale locale(language);
    if (local.date() == now.toLocalTime().date())
        return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local, QLocale::ShortFormat);
}

void Translator::setEngine(QJSEngine* engine)
{
    m_engine = engine;
    // The cached function belongs to the previous engine, so it is dropped and built again on the
    // next read.
    m_function = QJSValue();
}

QJSValue Translator::function()
{
    if (!m_engine)
        return QJSValue();
    // One function serves all reads until the language changes; a new one then carries the new
    // language in its closure.
    if (m_function.isCallable() && m_functionLanguage == language())
        return m_function;
    // Wrapping a QObject without a parent would otherwise let the JavaScript garbage collector
    // delete it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    const QJSValue make = m_engine->evaluate(QStringLiteral(
        "(function (translator, language) {"
        "  return function (key, values) { return translator.translateWith(key, language, values); };"
        "})"));
    m_functionLanguage = language();
    m_function = make.call({m_engine->newQObject(this), QJSValue(m_functionLanguage)});
    return m_function;
}

QString Translator::translateWith(const QString& key, const QString& language, const QJSValue& values) const
{
    TranslationValues ordered;
    if (values.isObject()) {
        QJSValueIterator it(values);
        while (it.hasNext()) {
            it.next();
            const QJSValue value = it.value();
            // Numbers stay numeric (as doubles); anything else becomes its JavaScript text, so
            // true arrives as "true".
            ordered.append(
                {it.name(), value.isNumber() ? QVariant(value.toNumber()) : QVariant(value.toString())});
        }
    }
    return translate(key, language, ordered);
}

void Translator::setLanguage(const QString& language)
{
    m_store.setLanguage(language);
}

} // namespace tessaly
