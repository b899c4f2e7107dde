/*
 * Turns a key and a language into interface text and fills in its "{name}" placeholders. The
 * dictionaries are JSON resources, read together at the first lookup and kept until the program
 * ends, so later calls only read the shared table. A lookup tries the asked language, then
 * English, then keeps the key, and the values are then put in one after another.
 */
#include "Translate.h"

#include "host/Json.h"

#include <algorithm>
#include <QFile>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// A hash has no order of its own, so `keys` keeps the order in which the parsed object gave its
// members.
struct Dictionary {
    QStringList keys;
    QHash<QString, QString> texts;
};

// A resource that can't be opened or isn't a JSON object gives an empty dictionary, and a member
// that isn't a string is left out. Lookups for these then fall back to English or the key.
Dictionary loadDictionary(const QString& language)
{
    Dictionary dictionary;
    QFile file(QStringLiteral(":/i18n/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return dictionary;
    const std::optional<Json> parsed = parseJson(file.readAll());
    if (!parsed || !parsed->is_object())
        return dictionary;
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_string())
            continue;
        dictionary.keys.append(toQt(key));
        dictionary.texts.insert(toQt(key), toQt(value.get<std::string>()));
    }
    return dictionary;
}

const QHash<QString, Dictionary>& dictionaries()
{
    // A static local is filled once, even with several threads, and returned by reference, so
    // iterators from separate calls belong to the same table.
    static const QHash<QString, Dictionary> all = [] {
        QHash<QString, Dictionary> table;
        for (const QString& language : translationLanguages())
            table.insert(language, loadDictionary(language));
        return table;
    }();
    return all;
}

QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Plain decimal the way the interface's script language writes numbers: whole numbers in
        // full (100000, not 1e+05), fractions with their shortest digits, exponents only from 1e21.
        const double number = value.toDouble();
        if (std::isnan(number))
            return QStringLiteral("NaN");
        if (std::isinf(number))
            return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // Negative zero equals 0 but would be written with its sign.
        if (number == 0)
            return QStringLiteral("0"); // also -0
        if (std::abs(number) < 1e21)
            return QString::number(number, 'f', QLocale::FloatingPointShortest);
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return value.toString();
    }
}

} // namespace

QStringList translationLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("de")};
}

QStringList translationKeys(const QString& language)
{
    auto it = dictionaries().find(language);
    return it == dictionaries().end() ? QStringList() : it->keys;
}

QString translate(const QString& key, const QString& language, const TranslationValues& values)
{
    const auto& all = dictionaries();
    QString text = key;
    // Leaves `out` alone on a miss, which is why `text` still holds the key when both lookups
    // fail.
    auto found = [&](const QString& lang, QString& out) {
        auto dictionary = all.find(lang);
        if (dictionary == all.end())
            return false;
        auto entry = dictionary->texts.find(key);
        if (entry == dictionary->texts.end())
            return false;
        out = *entry;
        return true;
    };
    if (!found(language, text))
        found(QStringLiteral("en"), text);

    // Inserted values are never searched for placeholders, so a name such as "{total}" stays as it is.
    struct Inserted {
        qsizetype from, to;
    };
    QList<Inserted> inserted;
    for (const auto& [name, value] : values) {
        const QString placeholder = QLatin1Char('{') + name + QLatin1Char('}');
        qsizetype at = text.indexOf(placeholder);
        auto insideValue = [&](qsizetype pos) {
            // True when the placeholder at `pos` overlaps an inserted value. With "{a} {b}", a =
            // "{b}" and b = "x", the text becomes "{b} {b}" with the range 0 to 3; the match at 0
            // is passed over, the one at 4 is filled, giving "{b} x".
            return std::any_of(inserted.begin(), inserted.end(),
                [&](const Inserted& r) { return pos < r.to && pos + placeholder.size() > r.from; });
        };
        while (at >= 0 && insideValue(at))
            at = text.indexOf(placeholder, at + 1);
        if (at < 0)
            continue;
        const QString replacement = valueText(value);
        text.replace(at, placeholder.size(), replacement);
        // Values may fill the text out of order, so ranges behind this place move by the change in
        // length: "{n}" replaced by "12345" moves them by 2.
        const qsizetype shift = replacement.size() - placeholder.size();
        for (Inserted& r : inserted) {
            if (r.from > at) {
                r.from += shift;
                r.to += shift;
            }
        }
        inserted.append({at, at + replacement.size()});
    }
    return text;
}

} // namespace tessaly
