/*
 * Checks translate() and translationKeys() against the real dictionaries. The table-driven tests
 * pin down single lookups, the fallbacks for unknown languages and keys, and how values are
 * written into placeholders. The last test walks through all keys and compares the English and
 * German dictionaries with each other. Since expected texts and key counts are written out here, a
 * change to the dictionaries can require a change in this file.
 */
#include "ui/i18n/Translate.h"

#include <QRegularExpression>
#include <QTest>

using namespace tessaly;

class TestTranslate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookups_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("english") << "common.retry"
                                 << "en"
                                 << "Retry";
        QTest::newRow("german") << "common.retry"
                                << "de"
                                << "Erneut versuchen";
        // The English text itself is in lower case; the row fails if the lookup or the dictionary
        // capitalises it.
        QTest::newRow("lower-case dismiss") << "common.dismiss"
                                            << "en"
                                            << "dismiss";
        QTest::newRow("unknown language falls back to english") << "common.back"
                                                                << "fr"
                                                                << "Back";
        // The key comes back as its own text, so a missing entry shows on screen as its name
        // instead of as an empty label.
        QTest::newRow("unknown key shows the key") << "nowhere.toBeFound"
                                                   << "de"
                                                   << "nowhere.toBeFound";
        // The German text opens with a low quotation mark and closes with a plain one; the
        // comparison is exact, so both characters count.
        QTest::newRow("german quotation marks") << "onboarding.certStep6"
                                                << "de" << QString::fromUtf8("Klicken Sie auf „Speichern\"");
        QTest::newRow("english quotation marks") << "onboarding.certStep4"
                                                 << "en" << QString::fromUtf8("Click \"+\" → \"Browse...\"");
        // The dash is the longer en dash, not a hyphen.
        QTest::newRow("en dash in german")
            << "events.offlineCached"
            << "de" << QString::fromUtf8("Offline – gespeicherte Daten werden angezeigt");
    }

    void lookups()
    {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(translate(key, language), expected);
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<TranslationValues>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two numbers en") << "events.count" << "en" << TranslationValues{{"count", 3}, {"total", 10}} << "3 of 10 events";
        QTest::newRow("two numbers de") << "events.count" << "de" << TranslationValues{{"count", 3}, {"total", 10}} << "3 von 10 Events";
        // A double without a fraction is written like an integer: 12.0 gives "12", not "12.0".
        QTest::newRow("whole double in plain decimal") << "participants.count" << "en" << TranslationValues{{"count", 12.0}} << "12 participants";
        // With the usual six significant digits, 123456789012.0 would turn into 1.23457e+11; the
        // text must show every digit.
        QTest::newRow("large whole numbers in full")
            << "events.count"
            << "en" << TranslationValues {{"count", 100000.0}, {"total", 123456789012.0}}
            << "100000 of 123456789012 events";
        QTest::newRow("large whole int in full")
            << "participants.count"
            << "en" << TranslationValues {{"count", 1000000}} << "1000000 participants";
        // General number formatting would write this value as 1.5e-05.
        QTest::newRow("fraction without exponent")
            << "participants.count"
            << "en" << TranslationValues {{"count", 0.000015}} << "0.000015 participants";
        QTest::newRow("fraction shortest digits")
            << "participants.count"
            << "en" << TranslationValues {{"count", 2.5}} << "2.5 participants";
        // Replacement patterns such as "$&" and "$1", the backslash and a placeholder inside the
        // value have no special meaning; the value appears character for character.
        QTest::newRow("special characters inserted unchanged")
            << "participants.printingBadge"
            << "en" << TranslationValues {{"name", "$& {count} $1 \\n"}}
            << "Printing badge for $& {count} $1 \\n";
        // A placeholder without a value stays visible in the text and is not replaced by an empty
        // string.
        QTest::newRow("missing value leaves placeholder")
            << "events.count"
            << "en" << TranslationValues {{"count", 1}} << "1 of {total} events";
        QTest::newRow("unused value ignored") << "common.back"
                                              << "en" << TranslationValues {{"name", "x"}} << "Back";
        // Inserted text must not be searched again. Filling one name after the other would first
        // give "{total} of {total} events" and then "10 of {total} events", with the number in the
        // wrong place.
        QTest::newRow("braces in an inserted value are not filled")
            << "events.count"
            << "en" << TranslationValues {{"count", "{total}"}, {"total", 10}} << "{total} of 10 events";
    }

    void placeholders()
    {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(TranslationValues, values);
        QFETCH(QString, expected);
        QCOMPARE(translate(key, language, values), expected);
    }

    // Depends on the text of an unknown key still going through placeholder filling, which is what
    // makes a repeated placeholder testable here.
    void onlyTheFirstOccurrenceIsFilled()
    {
        // No dictionary text repeats a placeholder; an unknown key is its own text.
        QCOMPARE(translate(QStringLiteral("{a} and {a}"), QStringLiteral("en"), {{QStringLiteral("a"), 1}}),
            QStringLiteral("1 and {a}"));
    }

    void dictionariesHoldTheSameKeysInOrder()
    {
        const QStringList en = translationKeys(QStringLiteral("en"));
        const QStringList de = translationKeys(QStringLiteral("de"));
        // The total equals the sum of the group sizes below, 14 + 3 + 8 and so on up to 226. A new
        // key needs both this number and the size of its group raised.
        QCOMPARE(en.size(), 226);
        // Compares the order as well as the content, so the checks below on the English list hold
        // for the German one too.
        QCOMPARE(de, en);
        // Groups in dictionary order, with their sizes.
        const QList<std::pair<QString, int>> groups
            = {{"common", 14}, {"offline", 3}, {"storage", 8}, {"startup", 5}, {"login", 16}, {"events", 14},
                {"participants", 38}, {"manualBadge", 7}, {"settings", 42}, {"config", 10}, {"onboarding", 38},
                {"language", 2}, {"printHistory", 29}};
        // Runs on across the groups: "common" covers positions 0 to 13, "offline" 14 to 16,
        // "storage" 17 to 24. The sizes may not add up to more than the number of keys, or en[at]
        // would reach past the end.
        int at = 0;
        for (const auto& [group, size] : groups) {
            // The dot after the group name keeps a longer group name with the same beginning from
            // passing as this one.
            for (int i = 0; i < size; ++i, ++at)
                QVERIFY2(en[at].startsWith(group + QLatin1Char('.')), qPrintable(en[at]));
        }
        QCOMPARE(en.first(), QStringLiteral("common.offline"));
        QCOMPARE(en.last(), QStringLiteral("printHistory.menu"));
        for (const QString& key : en) {
            QVERIFY2(!translate(key, QStringLiteral("de")).isEmpty(), qPrintable(key));
            // Both languages fill the same placeholders.
            static const QRegularExpression placeholder(QStringLiteral("\\{\\w+\\}"));
            // The placeholders are collected with their braces, "{count}" for example, and with
            // repeats, so both languages must use each one equally often.
            QStringList enNames, deNames;
            for (const auto& m : placeholder.globalMatch(translate(key, QStringLiteral("en"))))
                enNames << m.captured();
            for (const auto& m : placeholder.globalMatch(translate(key, QStringLiteral("de"))))
                deNames << m.captured();
            // Sorted because word order differs between the languages; only which placeholders
            // occur matters, not where.
            enNames.sort();
            deNames.sort();
            QCOMPARE(deNames, enNames);
        }
    }
};

QTEST_GUILESS_MAIN(TestTranslate)
#include "tst_translate.moc"
