// The QR codes of the badges: the mask chosen here, and every module, are the ones the QR
// library's own mask search gives, for every kind of segment and for versions with alignment
// patterns, version blocks and the one version whose alignment spacing is irregular.

#include "badge/QrMatrix.h"

#include <qrcodegen/qrcodegen.hpp>
#include <QTest>

using namespace tessaly::badge;

class TstQrMatrix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameCodeAsTheLibrarysMaskSearch_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("version"); // 0: whatever it is
        QTest::newRow("profile address") << QByteArray("https://events.example.org/users/alexandra-morgan/4711") << 0;
        QTest::newRow("short address") << QByteArray("https://e.example/users/a/1") << 0;
        QTest::newRow("numeric") << QByteArray("0123456789012345678901234567890123456789") << 0;
        QTest::newRow("alphanumeric") << QByteArray("HTTPS://EVENTS.EXAMPLE.ORG/U/4711") << 0;
        QTest::newRow("accents, bytes") << QString::fromUtf8("https://e.example/users/jürgen-groß/17").toUtf8() << 0;
        QTest::newRow("one character") << QByteArray("x") << 1;
        // Byte mode at level M: version 7 holds 107 to 122 bytes, version 32 1,453 to 1,538.
        QTest::newRow("version blocks") << QByteArray(120, 'q') << 7;
        QTest::newRow("irregular alignment spacing") << QByteArray(1500, 'z') << 32;
        QTest::newRow("largest") << QByteArray(2300, 'x') << 40;
        for (int length : {30, 90, 200, 400, 700, 1000}) {
            QByteArray text;
            for (int i = 0; i < length; ++i)
                text.append(char('!' + (i * 37 + length) % 90));
            QTest::addRow("mixed %d bytes", length) << text << 0;
        }
    }

    void sameCodeAsTheLibrarysMaskSearch()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, version);
        using qrcodegen::QrCode;
        using qrcodegen::QrSegment;
        const QrCode expected = QrCode::encodeSegments(QrSegment::makeSegments(text.constData()),
            QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
        const QrMatrix code = encodeQr(text);
        if (version > 0)
            QCOMPARE(code.version, version);
        QCOMPARE(code.version, expected.getVersion());
        QCOMPARE(code.size, expected.getSize());
        QCOMPARE(code.mask, expected.getMask());
        for (int y = 0; y < code.size; ++y) {
            for (int x = 0; x < code.size; ++x) {
                if (code.at(x, y) != expected.getModule(x, y))
                    QFAIL(qPrintable(QStringLiteral("module (%1, %2) differs").arg(x).arg(y)));
            }
        }
    }

    void tooLongForAnyVersion()
    {
        QVERIFY_THROWS_EXCEPTION(qrcodegen::data_too_long, encodeQr(QByteArray(3000, 'x')));
    }

    // The penalty's four rules on small grids whose score is worked out by hand.
    void penaltyRules()
    {
        // 5 × 5 all light: each of 5 rows and 5 columns is one run of 5 (3 + 0), 16 blocks of
        // 2 × 2 (48), all light is 50 % off half: 10 steps - 1 = 9 (90). No finder pattern.
        const std::vector<std::uint8_t> light(25, 0);
        QCOMPARE(qrPenalty(light.data(), 5), 10 * 3 + 16 * 3 + 9 * 10);
        // A checkerboard: no run, no block, 13 of 25 dark: |260 - 250| = 10 → 1 step - 1 = 0.
        std::vector<std::uint8_t> board(25);
        for (int i = 0; i < 25; ++i)
            board[size_t(i)] = std::uint8_t((i / 5 + i % 5) % 2 == 0);
        QCOMPARE(qrPenalty(board.data(), 5), 0);
    }
};

QTEST_APPLESS_MAIN(TstQrMatrix)
#include "tst_qrmatrix.moc"
