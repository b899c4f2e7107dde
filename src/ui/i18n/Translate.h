#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

namespace tessaly {

using TranslationValues = QList<std::pair<QString, QVariant>>;

// The text of `key` in `language`, falling back to English and then to the key itself.
// Each value, in the given order, replaces the first "{name}" of its placeholder; the value is
// inserted as it is (numbers in plain decimal). Unfilled placeholders stay as they are.
QString translate(
    const QString& key, const QString& language = QStringLiteral("en"), const TranslationValues& values = {});

// The language codes that have a dictionary, in switcher order.
QStringList translationLanguages();

// A dictionary's keys in their order (empty for an unknown language).
QStringList translationKeys(const QString& language);

} // namespace tessaly
