#include "host/Error.h"
#include "host/HostCommands.h"
#include "printing/PdfPageSize.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzMessages.h"
#include "PrintingFixture.h"
#include "PrintSimServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

using namespace tessaly;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

int keyBits(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    const int bits = key ? EVP_PKEY_get_bits(key) : 0;
    EVP_PKEY_free(key);
    BIO_free(bio);
    return bits;
}

// The subject entry `nid` of a PEM certificate, as UTF-8 text.
QString subjectEntry(const QByteArray& pem, int nid)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    QString text;
    if (certificate) {
        X509_NAME* name = X509_get_subject_name(certificate);
        const int index = X509_NAME_get_index_by_NID(name, nid, -1);
        if (index >= 0) {
            unsigned char* utf8 = nullptr;
            const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
            if (length >= 0)
                text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
            OPENSSL_free(utf8);
        }
    }
    X509_free(certificate);
    BIO_free(bio);
    return text;
}

// JSON text written with single quotes (moc cannot read raw string literals).
QByteArray q(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

std::string qs(const char* text)
{
    return q(text).toStdString();
}

} // namespace

class TstQzMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textToSignHasCallParamsTimestampOnly()
    {
        Json params = Json::object();
        params["printer"] = Json {{"name", "Front/Desk é"}};
        params["options"] = Json {{"density", 600 / 25.4}, {"copies", 2}};
        QCOMPARE(qz::textToSign("print", params, 1700000000123),
            std::string(
                qs("{'call':'print','params':{'printer':{'name':'Front/Desk "
                   "é'},'options':{'density':23.62204724409449,'copies':2}},'timestamp':1700000000123}")));
        QCOMPARE(qz::textToSign("getVersion", std::nullopt, 5),
            std::string(qs("{'call':'getVersion','timestamp':5}")));
    }

    void messageMembersInOrder()
    {
        const Json position = Json {{"x", 0}, {"y", 0}};
        const Json signedCall
            = qz::requestMessage("printers.find", Json::object(), "c2ln", 7, "00abcz", position);
        QCOMPARE(dumpCompact(signedCall),
            std::string(qs("{'call':'printers.find','params':{},'signature':'c2ln','timestamp':7,'uid':'"
                           "00abcz','position':{'x':0,'y':0},'signAlgorithm':'SHA512'}")));
        const Json unsignedCall = qz::requestMessage("getVersion", std::nullopt, {}, 7, "000001", position);
        QCOMPARE(dumpCompact(unsignedCall),
            std::string(qs("{'call':'getVersion','timestamp':7,'uid':'000001','position':{'x':0,'y':0}}")));
        // The text built from parts is the message's compact JSON.
        const std::string paramsText = dumpCompact(Json {{"printer", {{"name", "A/\"B\""}}}});
        QCOMPARE(qz::requestText("print", &paramsText, "c2ln", 7, "00abcz", position),
            dumpCompact(qz::requestMessage(
                "print", *parseJson(QByteArray::fromStdString(paramsText)), "c2ln", 7, "00abcz", position)));
        QCOMPARE(
            qz::requestText("getVersion", nullptr, {}, 7, "000001", position), dumpCompact(unsignedCall));
        QCOMPARE(dumpCompact(qz::certificateMessage(std::nullopt, 7, "000002", position)),
            std::string(qs("{'certificate':null,'timestamp':7,'uid':'000002','position':{'x':0,'y':0}}")));
    }

    // The fast writer of a job's params gives exactly the JSON library's compact text.
    void compactTextMatchesTheLibrary_data()
    {
        QTest::addColumn<Json>("value");
        QTest::newRow("plain Base64") << Json::array({Json {{"data", "JVBERi0x+/="}}});
        QTest::newRow("escapes") << Json {{"a\"b", "c\\d\n\u0001/"}, {"e", Json::array({"\"", ""})}};
        QTest::newRow("non-ASCII") << Json {{"name", "Drucker \u00fc \u20ac"}};
        QTest::newRow("numbers and literals") << Json {{"density", 600 / 25.4}, {"copies", 2},
            {"height", 99.5}, {"n", -1}, {"t", true}, {"f", false}, {"z", nullptr}, {"o", Json::object()}};
    }
    void compactTextMatchesTheLibrary()
    {
        QFETCH(Json, value);
        QCOMPARE(qz::compactText(value), dumpCompact(value));
    }

    // Read from the Base64 text block by block, as from the decoded bytes.
    void pageSizeFromBase64_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rotate");
        for (int pad : {0, 1, 2, 5000, 5001, 5002}) // every padding, and objects beyond the first block
            QTest::addRow("62 x 117, %d bytes more", pad) << test::makePdf(62, 117, 0, pad) << 62.0 << 117.0 << 0;
        // The media box as defined, and the turn beside it.
        QTest::newRow("turned by /Rotate 270") << test::makePdf(62, 117, 270) << 62.0 << 117.0 << 270;
        QTest::newRow("landscape turned by /Rotate 90") << test::makePdf(117, 62, 90) << 117.0 << 62.0 << 90;
        QTest::newRow("/Rotate -90 is 270") << test::makePdf(62, 117, -90) << 62.0 << 117.0 << 270;
        QTest::newRow("/Rotate 450 is 90") << test::makePdf(62, 117, 450) << 62.0 << 117.0 << 90;
        QTest::newRow("/Rotate 45 is no turn") << test::makePdf(62, 117, 45) << 62.0 << 117.0 << 0;
        QTest::newRow("not a PDF") << QByteArray("hello, world") << 0.0 << 0.0 << 0;
        QTest::newRow("empty") << QByteArray() << 0.0 << 0.0 << 0;
    }
    void pageSizeFromBase64()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, rotate);
        const std::optional<PageSizeMm> fromText = firstPageSizeMmOfBase64(pdf.toBase64());
        const std::optional<PageSizeMm> fromBytes = firstPageSizeMm(pdf);
        QCOMPARE(fromText.has_value(), width > 0);
        QCOMPARE(fromBytes.has_value(), width > 0);
        if (fromText) {
            QVERIFY(qAbs(fromText->width - width) < 0.01 && qAbs(fromText->height - height) < 0.01);
            QCOMPARE(fromText->height, fromBytes->height);
            QCOMPARE(fromText->rotate, rotate);
            QCOMPARE(fromBytes->rotate, rotate);
        }
    }

    void uidsAreSixBase36Characters()
    {
        static const QRegularExpression form(QStringLiteral("^[0-9a-z]{6}$"));
        QSet<QString> seen;
        for (int i = 0; i < 500; ++i) {
            const QString uid = toQt(qz::makeUid());
            QVERIFY2(form.match(uid).hasMatch(), qPrintable(uid));
            seen.insert(uid);
        }
        QVERIFY(seen.size() > 490);
    }

    void signatureVerifiesWithCertificate()
    {
        const auto& credentials = test::TestCredentials::shared();
        const QByteArray key = readAll(credentials.keyFile());
        const QByteArray certificate = readAll(credentials.certificateFile());
        const std::string first = qz::textToSign("printers.find", Json::object(), 1000);
        const std::string second = qz::textToSign("printers.find", Json::object(), 1001);

        const QByteArray signature = qz::signText(first, key);
        QCOMPARE(sim::verifySignature(certificate, first, signature, QStringLiteral("SHA512")), QString());
        QVERIFY(!sim::verifySignature(certificate, second, signature, QStringLiteral("SHA512")).isEmpty());
        QVERIFY(!sim::verifySignature(certificate, first, signature, QStringLiteral("SHA256")).isEmpty());
        QVERIFY(qz::signText(second, key) != signature);
        // RSASSA-PKCS1-v1_5 is deterministic: the same text gives the same signature, also when
        // it is hashed in pieces.
        QCOMPARE(qz::signText(first, key), signature);
        const std::string paramsText = "{}";
        const qz::TextToSignParts parts = qz::textToSignParts("printers.find", &paramsText, 1000);
        QCOMPARE(parts.head + *parts.params + parts.tail, first);
        QCOMPARE(qz::signText({parts.head, *parts.params, parts.tail}, key), signature);
    }

    void signingWithBadKeyFails()
    {
        QVERIFY_THROWS_EXCEPTION(Error, qz::signText("x", QByteArray("not a key")));
        QVERIFY_THROWS_EXCEPTION(
            Error, qz::signText("x", readAll(test::TestCredentials::shared().certificateFile())));
    }

    void credentialsMadeOnceWithPrivateKey()
    {
        QTemporaryDir dir;
        const QString certificateFile = dir.filePath(QStringLiteral("conf/certificate.pem"));
        const QString keyFile = dir.filePath(QStringLiteral("conf/key.pem"));
        QVERIFY(qz::ensureCredentials(certificateFile, keyFile));

        const QByteArray key = readAll(keyFile);
        const QByteArray certificate = readAll(certificateFile);
        QVERIFY(key.startsWith("-----BEGIN PRIVATE KEY-----")); // PKCS #8
        QVERIFY(certificate.startsWith("-----BEGIN CERTIFICATE-----"));
        QCOMPARE(keyBits(key), 2048);
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        const std::string text = qz::textToSign("print", Json::object(), 1);
        QCOMPARE(sim::verifySignature(certificate, text, qz::signText(text, key), QStringLiteral("SHA512")),
            QString());
        // Keys are kept parsed between signatures: switching back and forth signs with each in turn.
        const auto& shared = test::TestCredentials::shared();
        QCOMPARE(sim::verifySignature(readAll(shared.certificateFile()), text,
                     qz::signText(text, readAll(shared.keyFile())), QStringLiteral("SHA512")),
            QString());
        QCOMPARE(sim::verifySignature(certificate, text, qz::signText(text, key), QStringLiteral("SHA512")),
            QString());
        // Told apart from other installations in the service's site list.
        QCOMPARE(subjectEntry(certificate, NID_organizationName), QStringLiteral("Halvix Tessaly"));
        QCOMPARE(subjectEntry(certificate, NID_commonName), qz::certificateCommonName());
        QVERIFY(QRegularExpression(QStringLiteral("^Tessaly \u2014 [^@\\s]+@[^@\\s]+$"))
                    .match(qz::certificateCommonName())
                    .hasMatch());

        // Present: kept as they are.
        QVERIFY(!qz::ensureCredentials(certificateFile, keyFile));
        QCOMPARE(readAll(keyFile), key);

        // The key gone: a new pair replaces both.
        QFile::remove(keyFile);
        QVERIFY(qz::ensureCredentials(certificateFile, keyFile));
        QVERIFY(readAll(certificateFile) != certificate);
        QVERIFY(readAll(keyFile) != key);
    }

    void printOptionsOverrideByMember()
    {
        Json overrides = Json::object();
        overrides["copies"] = 3;
        overrides["size"] = Json {{"width", 62}};
        const Json options = qz::printOptions(overrides);
        QCOMPARE(dumpCompact(options),
            std::string(qs(
                "{'bounds':null,'colorType':'color','copies':3,'density':23.62204724409449,'duplex':false,"
                "'fallbackDensity':23.62204724409449,'interpolation':'bicubic','jobName':null,'legacy':false,"
                "'margins':0,'orientation':'portrait','paperThickness':null,'printerTray':null,"
                "'rasterize':true,'rotation':0,'scaleContent':true,'size':{'width':62},'units':'mm','forceRaw':false,"
                "'encoding':null,'spool':null}")));
    }

    void jobOptions_data()
    {
        QTest::addColumn<QByteArray>("printer");
        QTest::addColumn<QByteArray>("options");
        const QByteArray common
            = q("'margins':0,'units':'mm','scaleContent':true,'rasterize':true,'density':23.62204724409449,'"
                "fallbackDensity':23.62204724409449,'interpolation':'bicubic'");
        QTest::newRow("fixed label") << QByteArray(q("{'labelWidth':62,'labelHeight':100,'copies':2}"))
                                     << q("{'copies':2,") + common + q(",'size':{'width':62,'height':100}}");
        // Rotated, with no page to read: turned as the setting says, the sides swapped.
        QTest::newRow("fixed label rotated")
            << QByteArray(q("{'labelWidth':62,'labelHeight':100,'rotate':true}"))
            << q("{'copies':1,") + common + q(",'size':{'width':100,'height':62}}");
        // Continuous stock with no page to measure: the least length, 1.6 x the width.
        QTest::newRow("continuous rotated")
            << QByteArray(q("{'labelWidth':62,'labelHeight':null,'rotate':true}"))
            << q("{'copies':1,") + common + q(",'size':{'width':99,'height':62}}");
        QTest::newRow("height 0 is continuous")
            << QByteArray(q("{'labelWidth':29,'labelHeight':0}"))
            << q("{'copies':1,") + common + q(",'size':{'width':29,'height':46}}");
        QTest::newRow("width 0") << QByteArray(q("{'labelWidth':0,'labelHeight':100}"))
                                 << q("{'copies':1,") + common + "}";
        QTest::newRow("width missing")
            << QByteArray(q("{'labelHeight':100}")) << q("{'copies':1,") + common + "}";
        QTest::newRow("copies 0") << QByteArray(q("{'copies':0}")) << q("{'copies':1,") + common + "}";
        QTest::newRow("copies negative")
            << QByteArray(q("{'copies':-2}")) << q("{'copies':1,") + common + "}";
        QTest::newRow("copies not a number")
            << QByteArray(q("{'copies':'3'}")) << q("{'copies':1,") + common + "}";
    }
    void jobOptions()
    {
        QFETCH(QByteArray, printer);
        QFETCH(QByteArray, options);
        QCOMPARE(toQt(dumpCompact(PrintDispatcher::buildPrintOptions(*parseJson(printer)))),
            QString::fromUtf8(options));
    }

    void printDataHasOneElement()
    {
        QCOMPARE(dumpCompact(PrintDispatcher::buildPrintData(QStringLiteral("JVBERg=="))),
            std::string(qs("[{'type':'pixel','format':'pdf','flavor':'base64','data':'JVBERg=='}]")));
    }

    // A PDF job's params are written around its Base64 text, which is not copied: the pieces
    // joined are the text the whole record would give, so the signature covers the same text.
    void pdfJobParamsInPieces()
    {
        const Json printer = Json {{"name", "Desk \"1\""}};
        const Json options = qz::printOptions(Json {{"copies", 2}, {"size", Json {{"width", 62}}}});
        const QByteArray base64 = QByteArray(300000, 'A') + "JVBERg==";
        const QList<QByteArray> pieces = qz::pdfJobParamsPieces(printer, options, base64);
        QCOMPARE(pieces.size(), 3);
        QVERIFY(pieces[1].isSharedWith(base64));
        Json params = Json::object();
        params["printer"] = printer;
        params["options"] = options;
        params["data"] = PrintDispatcher::buildPrintData(QString::fromLatin1(base64));
        QCOMPARE(pieces.join(), QByteArray::fromStdString(dumpCompact(params)));

        QVERIFY_THROWS_EXCEPTION(Error, qz::pdfJobParamsPieces(printer, options, "JVBE\"Rg=="));
    }

    void labelSizePresetsInOrder()
    {
        const Json presets = labelSizePresetsJson();
        QCOMPARE(presets.size(), size_t(10));
        QCOMPARE(
            dumpCompact(presets[0]), std::string(qs("{'label':'62mm x 100mm','width':62,'height':100}")));
        QCOMPARE(
            dumpCompact(presets[2]), std::string(qs("{'label':'62mm continuous','width':62,'height':null}")));
        QCOMPARE(
            dumpCompact(presets[9]), std::string(qs("{'label':'102mm x 51mm','width':102,'height':51}")));
    }

    void settingsFallbacks()
    {
        const DispatchSettings empty = dispatchSettingsOf(Json::object());
        QVERIFY(empty.printerNames.empty());
        QCOMPARE(empty.printerStrategy, std::string("round-robin"));
        QCOMPARE(empty.labelWidth, 0);
        QCOMPARE(empty.copies, 1);
        const DispatchSettings mixed
            = dispatchSettingsOf(*parseJson(q("{'printerNames':['A',3,'B'],'printerStrategy':'duplicate'}")));
        QCOMPARE(mixed.printerNames, (std::vector<std::string> {"A", "B"}));
        QCOMPARE(mixed.printerStrategy, std::string("duplicate"));
        QCOMPARE(dumpCompact(printerSectionOf(defaultBadgeSettings())),
            dumpCompact(defaultBadgeSettings()["printer"]));
    }

    void roundRobinStartsAtFirst()
    {
        QzTrayClient client(test::clientOptions({}));
        HostCommands commands(QStringLiteral("true"));
        PrintDispatcher dispatcher(client, commands);
        QCOMPARE(dispatcher.lastPrinterIndex(), -1);
        QCOMPARE(dispatcher.roundRobinOrder({"A", "B", "C"}), (std::vector<std::string> {"A", "B", "C"}));
        QVERIFY(dispatcher.roundRobinOrder({}).empty());
    }
};

QTEST_GUILESS_MAIN(TstQzMessages)
#include "tst_qzmessages.moc"
