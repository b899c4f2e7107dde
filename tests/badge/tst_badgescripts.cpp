#include "badge/BadgeBuilder.h"
#include "badge/BadgeFormat.h"
#include "badge/BlockingWait.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

QByteArray build(const BadgeInput& input, const QString& templateId)
{
    BadgeBuildOptions options;
    options.templateId = templateId;
    return waitForResult(buildBadgePdf(input, options));
}

BadgeInput nameOnly(const QString& firstName, const QString& lastName)
{
    BadgeInput input;
    input.participant = Json::object();
    input.participant["firstName"] = firstName.toStdString();
    input.participant["lastName"] = lastName.toStdString();
    input.event = Json::object();
    return input;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Text as a reader gives it back: the embedding marks a reader adds around right-to-left text
// dropped, white space collapsed.
QString plain(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")));
    return text.simplified();
}

// The glyph ids drawn on the page (the characters kept for copying left aside).
QList<QByteArray> glyphIds(const QByteArray& pdf)
{
    QPDF document;
    document.processMemoryFile("badge.pdf", pdf.constData(), std::size_t(pdf.size()));
    QPDFObjectHandle page = QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle();
    const std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    const QByteArray content(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
    QList<QByteArray> ids;
    static const QRegularExpression hex(QStringLiteral("(/ActualText )?<([0-9A-F]+)>"));
    for (const QRegularExpressionMatch& match : hex.globalMatch(QString::fromLatin1(content))) {
        if (!match.captured(1).isEmpty())
            continue;
        const QByteArray digits = match.captured(2).toLatin1();
        for (qsizetype i = 0; i + 4 <= digits.size(); i += 4)
            ids.append(digits.mid(i, 4));
    }
    return ids;
}

} // namespace

class TstBadgeScripts : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString save(const QByteArray& pdf, const QString& name)
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(pdf);
        return file.fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is needed");
        QVERIFY(dir.isValid());
    }

    void namesInEveryScript_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        const QList<std::tuple<const char*, QString, QString>> names {
            {"Chinese", QStringLiteral("小明"), QStringLiteral("王")},
            {"Japanese", QStringLiteral("はなこ"), QStringLiteral("山田")},
            {"Korean", QStringLiteral("철수"), QStringLiteral("김")},
            {"Arabic", QStringLiteral("محمد"), QStringLiteral("عبدالله")},
            {"Hebrew", QStringLiteral("שרה"), QStringLiteral("לוי")},
            {"Persian", QStringLiteral("پریسا"), QStringLiteral("رضایی")},
            {"Hindi", QStringLiteral("अनिल"), QStringLiteral("कुमार")},
            {"Bengali", QStringLiteral("সৌরভ"), QStringLiteral("গঙ্গোপাধ্যায়")},
            {"Tamil", QStringLiteral("கார்த்திக்"), QStringLiteral("சுப்பிரமணியம்")},
            {"Thai", QStringLiteral("สมชาย"), QStringLiteral("ใจดี")},
            {"Georgian", QStringLiteral("ნინო"), QStringLiteral("ბერიძე")},
            {"Armenian", QStringLiteral("Արամ"), QStringLiteral("Խաչատրյան")},
            {"Greek", QStringLiteral("Γιώργος"), QStringLiteral("Παπαδόπουλος")},
            {"Arabic and Latin", QStringLiteral("محمد"), QStringLiteral("Ali")},
            {"Latin and Hebrew", QStringLiteral("Dana"), QStringLiteral("לוי")},
        };
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            for (const auto& [script, first, last] : names)
                QTest::addRow("%s, %s", script, qPrintable(templateId)) << templateId << first << last;
        }
    }

    // A reader gets the name back in the order it is written; every character has a glyph;
    // the name stays inside the page's margins.
    void namesInEveryScript()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        const QByteArray pdf = build(nameOnly(firstName, lastName), templateId);
        const QString file = save(pdf, QStringLiteral("name.pdf"));

        QCOMPARE(plain(run(QStringLiteral("pdftotext"), {file, "-"})), firstName + u' ' + lastName);
        const QList<QByteArray> ids = glyphIds(pdf);
        QVERIFY(!ids.isEmpty());
        QVERIFY2(!ids.contains("0000"), "a character is drawn as the missing-glyph shape");

        const QString boxes = run(QStringLiteral("pdftotext"), {"-bbox", file, "-"});
        const QRegularExpressionMatch page
            = QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\"")).match(boxes);
        QVERIFY(page.hasMatch());
        const double width = page.captured(1).toDouble();
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([0-9.-]+)\" [^>]*xMax=\"([0-9.-]+)\""));
        int words = 0;
        for (const QRegularExpressionMatch& match : word.globalMatch(boxes)) {
            ++words;
            QVERIFY2(match.captured(1).toDouble() >= mmToPt(4) - 0.5, qPrintable(match.captured(0)));
            QVERIFY2(match.captured(2).toDouble() <= width - mmToPt(4) + 0.5, qPrintable(match.captured(0)));
        }
        QVERIFY(words > 0);
    }

    // A Latin, Greek and Cyrillic badge is the same file as before fallback fonts existed,
    // apart from the document ID.
    void latinBadgeUnchanged()
    {
        QFile expected(QStringLiteral(TESSALY_BADGE_FIXTURES "/latin-badge.pdf"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        const QString output = dir.filePath(QStringLiteral("latin.pdf"));
        QProcess tool;
        tool.start(
            QStringLiteral(TESSALY_BADGE_TOOL), {TESSALY_BADGE_FIXTURES "/latin-badge.json", "-o", output});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
        QFile actual(output);
        QVERIFY(actual.open(QIODevice::ReadOnly));
        static const QRegularExpression id(QStringLiteral("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]"));
        const QString want = QString::fromLatin1(expected.readAll()).remove(id);
        const QString got = QString::fromLatin1(actual.readAll()).remove(id);
        QCOMPARE(got.size(), want.size());
        QVERIFY(got == want);
    }

    void badInputStillGivesABadge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mixed scripts in one word") << QStringLiteral("Anna王मारیا");
        QTest::newRow("combining marks") << QStringLiteral("Zoe\u0308\u0301 Nguye\u0302\u0303n");
        QTest::newRow("emoji and joiners")
            << QStringLiteral("Sam \U0001F469\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F");
        QTest::newRow("lone surrogates")
            << (QStringLiteral("Ann") + QChar(0xD800) + QChar(0xDC00) + QChar(0xDC00));
        QTest::newRow("2,000 characters of Thai") << QStringLiteral("สมชายใจดี").repeated(222).left(2000);
        QTest::newRow("right-to-left marks only") << QStringLiteral("\u200F\u202E\u2067");
    }

    void badInputStillGivesABadge()
    {
        QFETCH(QString, name);
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            BadgeInput input = nameOnly(name, name);
            input.config = BadgeConfig::allOn();
            input.participant["company"] = Json {{"name", name.toStdString()}};
            input.participant["position"] = name.toStdString();
            const QByteArray pdf = build(input, templateId);
            QVERIFY(pdf.startsWith("%PDF-"));
            QVERIFY(!run(QStringLiteral("pdftotext"), {save(pdf, "odd.pdf"), "-"}).startsWith(u'<'));
        }
    }

    // Invalid UTF-8 from the platform arrives as replacement characters.
    void invalidUtf8GivesABadge()
    {
        BadgeInput input = nameOnly({}, {});
        input.participant["firstName"] = std::string("Jo\xff\xfe\xed\xa0\x80");
        QVERIFY(build(input, QStringLiteral("classic")).startsWith("%PDF-"));
    }

    // Characters that no font on the system has are named in the log once per text.
    void missingCharactersLoggedOnce()
    {
        const BadgeInput input = nameOnly(QStringLiteral("Ada \U0010FFFD"), QStringLiteral("\U000E0FFF"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^No font on this system has .*U\\+10FFFD")));
        build(input, QStringLiteral("classic"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^No font on this system")));
        build(input, QStringLiteral("classic"));
    }
};

QTEST_GUILESS_MAIN(TstBadgeScripts)
#include "tst_badgescripts.moc"
