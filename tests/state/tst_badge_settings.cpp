/*
 * Pins down three things about badge settings kept as JSON: the exact default record, how
 * normalizeBadgeSettings turns older or malformed printer members into a list of names with a
 * strategy, and what the typed readers return when members are absent. The first two compare whole
 * dumped texts, so the order of members counts as much as their values. The normalize cases come
 * from a table of stored and expected texts, each parsed, normalized and dumped again. The readers
 * are given records that were never normalized, so their fallbacks have to hold on their own.
 */
#include "state/BadgeSettings.h"

#include <QTest>

using namespace tessaly;

class TestBadgeSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultRecordInMemberOrder()
    {
        // labelHeight is written out as null rather than left away; readersApplyTheirFallbacks
        // reads that same null back as "no height".
        QCOMPARE(QString::fromStdString(defaultBadgeSettings().dump()),
                 QStringLiteral("{\"templateId\":\"classic\",\"config\":{\"showCompanyName\":true,\"showCompanyLogo\":false,"
                                "\"showCompanyType\":true,\"showPosition\":true,\"showEmail\":false,\"showProfilePicture\":true,"
                                "\"showEventLogo\":true,\"showQrCode\":true,\"showEventName\":true,\"showEventDate\":true},"
                                "\"dateFormat\":\"dd.MM.yyyy\",\"printer\":{\"printerNames\":[],\"printerStrategy\":\"round-robin\","
                                "\"labelWidth\":62,\"labelHeight\":null,\"copies\":1,\"blackAndWhite\":false,\"rotate\":false}}"));
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // printerName is taken out and the two new members are appended behind labelWidth and
        // copies, which is why the expected order differs from that of the default record.
        QTest::newRow("single printer becomes a list")
            << "{\"templateId\":\"modern\",\"printer\":{\"printerName\":\"Zebra\",\"labelWidth\":62,\"copies\":2}}"
            << "{\"templateId\":\"modern\",\"printer\":{\"labelWidth\":62,\"copies\":2,\"printerNames\":[\"Zebra\"],\"printerStrategy\":\"round-robin\"}}";
        QTest::newRow("empty single printer gives no printers")
            << "{\"printer\":{\"printerName\":\"\",\"rotate\":true}}"
            << "{\"printer\":{\"rotate\":true,\"printerNames\":[],\"printerStrategy\":\"round-robin\"}}";
        QTest::newRow("current form unchanged, leftover printerName kept")
            << "{\"printer\":{\"printerName\":\"Old\",\"printerNames\":[\"A\",\"B\"],\"printerStrategy\":\"duplicate\"}}"
            << "{\"printer\":{\"printerName\":\"Old\",\"printerNames\":[\"A\",\"B\"],\"printerStrategy\":\"duplicate\"}}";
        // The strategy is matched by exact case: "Duplicate" is not "duplicate", so it counts as
        // unknown.
        QTest::newRow("unknown strategy becomes round-robin, names kept")
            << "{\"printer\":{\"printerNames\":[\"A\"],\"printerStrategy\":\"Duplicate\"}}"
            << "{\"printer\":{\"printerNames\":[\"A\"],\"printerStrategy\":\"round-robin\"}}";
        // printerNames already exists here, so it keeps its place and only its value is replaced;
        // printerName goes once it has been used.
        QTest::newRow("names not a list fall back to printerName")
            << "{\"printer\":{\"printerNames\":\"A\",\"printerName\":\"B\",\"printerStrategy\":\"duplicate\"}}"
            << "{\"printer\":{\"printerNames\":[\"B\"],\"printerStrategy\":\"duplicate\"}}";
        QTest::newRow("non-text printerName ignored")
            << "{\"printer\":{\"printerName\":7}}"
            << "{\"printer\":{\"printerNames\":[],\"printerStrategy\":\"round-robin\"}}";
        // Normalizing is not filling in defaults: a config holding one switch doesn't gain the
        // others.
        QTest::newRow("missing members stay missing")
            << "{\"config\":{\"showQrCode\":false},\"printer\":{\"printerNames\":[],\"printerStrategy\":\"round-robin\"}}"
            << "{\"config\":{\"showQrCode\":false},\"printer\":{\"printerNames\":[],\"printerStrategy\":\"round-robin\"}}";
        QTest::newRow("record without printer")
            << "{\"templateId\":\"classic\"}"
            << "{\"templateId\":\"classic\",\"printer\":{\"printerNames\":[],\"printerStrategy\":\"round-robin\"}}";
    }

    void normalize()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const BadgeSettings result = normalizeBadgeSettings(Json::parse(stored.toStdString()));
        QCOMPARE(QString::fromStdString(result.dump()), expected);
    }

    void readersApplyTheirFallbacks()
    {
        // The 3 among the names is skipped without ending the list, so "A" and "B" both remain.
        const BadgeSettings sparse = Json::parse("{\"config\":{\"showEmail\":true},\"printer\":{\"printerNames\":[\"A\",3,\"B\"]}}");
        const PrinterSettings printer = printerSettingsOf(sparse);
        QCOMPARE(printer.printerNames, (std::vector<std::string>{"A", "B"}));
        QCOMPARE(printer.printerStrategy, std::string("round-robin"));
        QCOMPARE(printer.labelWidth, 62);
        QCOMPARE(printer.labelHeight, std::nullopt);
        QCOMPARE(printer.copies, 1);
        QCOMPARE(templateIdOf(sparse), std::string("classic"));
        QCOMPARE(dateFormatOf(sparse), std::string("dd.MM.yyyy"));
        QVERIFY(badgeElementShown(sparse, "showEmail"));
        // A switch missing from config reads as hidden, although the default record turns
        // showQrCode on.
        QVERIFY(!badgeElementShown(sparse, "showQrCode"));
        QCOMPARE(printerSettingsOf(defaultBadgeSettings()).labelHeight, std::nullopt);
        QCOMPARE(printerSettingsOf(Json::parse("{\"printer\":{\"labelHeight\":100}}")).labelHeight, std::optional<int>(100));
        // Hand-edited extremes are clamped, never undefined.
        const PrinterSettings huge = printerSettingsOf(Json::parse("{\"printer\":{\"labelWidth\":1e30,\"copies\":-1e30}}"));
        // Converting a double beyond the range of int is undefined in C++, so a plain cast could
        // not promise these two ends of the range.
        QCOMPARE(huge.labelWidth, std::numeric_limits<int>::max());
        QCOMPARE(huge.copies, std::numeric_limits<int>::min());
    }
};

QTEST_GUILESS_MAIN(TestBadgeSettings)
#include "tst_badge_settings.moc"
