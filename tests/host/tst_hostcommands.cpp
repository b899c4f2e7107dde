/*
 * Exercises commands chosen by name with JSON arguments: opening an address or a PDF in an
 * external program, saving a certificate and printing the window, together with the strict Base64
 * decoder and the removal of old PDF files. Commands return coroutine tasks, which test::await
 * runs to their end, and failures come out as Error. A script stands in for the opener and records
 * what it was given. File locations are steered through TMPDIR, HOME and USERPROFILE, which the
 * whole process shares, so a guard puts each one back.
 */
#include "host/BadgeFiles.h"
#include "host/Base64.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "support/Await.h"
#include "support/OpenerScript.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace tessaly;

namespace {

// The error text a command fails with; empty when it succeeds.
template <typename T> QString errorOf(QCoro::Task<T> task)
{
    // Only Error is caught, so another kind of exception goes on to the test and fails it.
    try {
        test::await(std::move(task));
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// Saves one environment variable when built and restores it at the end of the scope, also when a
// failed check returns early. Build it before changing the variable, since it keeps whatever is
// set at that moment.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name)
        : m_name(name)
        , m_was(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        // qgetenv() gives an empty array both for an unset variable and for an empty one, so m_was
        // decides between putting the value back and removing the variable.
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a bare pointer, so the name has to outlive the guard, as a string literal does.
    const char* m_name;
    bool m_was;
    QByteArray m_value;
};

} // namespace

class TstHostCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void base64Valid_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // The byte f is 01100110. Z (25, 011001) holds its first six bits and g (32, 100000) the
        // last two, and the four bits left over in g are zero.
        QTest::newRow("two pads") << QByteArray("Zg==") << QByteArray("f");
        QTest::newRow("one pad") << QByteArray("Zm8=") << QByteArray("fo");
        QTest::newRow("no pad") << QByteArray("Zm9v") << QByteArray("foo");
        // Uses both + and /, and yields a zero byte in the middle and bytes above 127, so a
        // decoder that stops at a zero or mishandles the sign of a char would show.
        QTest::newRow("all symbols") << QByteArray("+/+/AP//") << QByteArray::fromHex("fbffbf00ffff");
    }
    void base64Valid()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeBase64Strict(text), bytes);
    }

    void base64Invalid_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing padding") << QByteArray("Zg") << "invalid length 2 (not a multiple of 4)";
        QTest::newRow("half padding") << QByteArray("Zg=") << "invalid length 3 (not a multiple of 4)";
        // A block may end in two pads at most: with three, a single symbol of 6 bits is left,
        // which cannot fill a byte. The offset is that of the first pad.
        QTest::newRow("three pads") << QByteArray("Z===") << "invalid padding at offset 1";
        QTest::newRow("pad inside") << QByteArray("Z=g=") << "invalid padding at offset 1";
        // h is 33, binary 100001. With two pads only its upper two bits belong to the byte, so the
        // final 1 is stray. Refusing it leaves Zg== as the one accepted spelling of f.
        QTest::newRow("stray bits") << QByteArray("Zh==") << "invalid last symbol 'h' at offset 1";
        // The text has five characters, yet the symbol is reported and not the length: a foreign
        // symbol takes precedence. The same holds for the newline below.
        QTest::newRow("space") << QByteArray("Zm 9v") << "invalid symbol 0x20 at offset 2";
        QTest::newRow("newline") << QByteArray("Zm9v\n") << "invalid symbol 0x0a at offset 4";
        // The URL variant of Base64, with - and _ for + and /, is refused and not translated.
        QTest::newRow("url alphabet") << QByteArray("Zm-v") << "invalid symbol '-' at offset 2";
    }
    void base64Invalid()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, fault);
        try {
            decodeBase64Strict(text);
            QFAIL("decoded");
        } catch (const Error& e) {
            QCOMPARE(e.message(), fault);
        }
    }

    // Every byte value, in a whole block and in the tail after the last block.
    void base64AlphabetScreen()
    {
        // The pad counts as a member here, since this check looks at single characters. Where pads
        // may stand is left to the decoder.
        const QByteArray symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
        QVERIFY(isBase64Alphabet(QByteArray()));
        for (int byte = 0; byte < 256; ++byte) {
            const bool symbol = symbols.contains(char(byte));
            // Counted in blocks of 64, offsets 0 and 63 are the edges of the first block, 64 opens
            // the second, and 150 is the last byte of the 23 that remain after two whole blocks.
            for (const qsizetype at : {qsizetype(0), qsizetype(63), qsizetype(64), qsizetype(150)}) {
                QByteArray text(151, 'Q');
                text[at] = char(byte);
                QVERIFY2(isBase64Alphabet(text) == symbol,
                    qPrintable(QStringLiteral("byte %1 at %2").arg(byte).arg(at)));
            }
        }
    }

    void dispatchByExactName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown") << "open_file" << QByteArray("{}") << "Unknown command \"open_file\"";
        QTest::newRow("case differs")
            << "Open_URL" << QByteArray("{\"url\":\"x\"}") << "Unknown command \"Open_URL\"";
        QTest::newRow("missing url") << "open_url" << QByteArray("{}") << "Missing argument \"url\"";
        QTest::newRow("url not text")
            << "open_url" << QByteArray("{\"url\":5}") << "Argument \"url\" must be a text";
        // Argument names are matched exactly as well, so the near miss "pdf" counts as missing.
        QTest::newRow("missing pdfBase64")
            << "open_pdf_for_print" << QByteArray("{\"pdf\":\"\"}") << "Missing argument \"pdfBase64\"";
        // A null is present but of the wrong type, so it is not reported as missing.
        QTest::newRow("content null") << "save_certificate" << QByteArray("{\"content\":null}")
                                      << "Argument \"content\" must be a text";
        // The test sets no print handler, and that is the state this message reports.
        QTest::newRow("no window") << "print_window" << QByteArray("{}") << "No main window";
    }
    void dispatchByExactName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, error);
        OpenerScript opener;
        HostCommands commands(opener.program());
        QCOMPARE(errorOf(commands.run(name, *parseJson(arguments))), error);
        // The arguments are checked before a process is started, so a refused open_url must leave
        // no trace in the opener either.
        QVERIFY(opener.opened().isEmpty());
    }

    void openUrlPassesOneArgumentWithoutShell()
    {
        OpenerScript opener;
        HostCommands commands(opener.program());
        // Blanks, &, ; and the two forms of command substitution would split the address or run
        // something if it passed through a shell.
        const QString url = QStringLiteral("https://example.org/a b?x=1&y=$(touch pwned);`id`");
        QCOMPARE(
            test::await(commands.run(QStringLiteral("open_url"), Json {{"url", toStd(url)}})), Json(nullptr));
        // The address has to come back unchanged in a single entry. The opener is a process of its
        // own and may record it after the command has ended, so the comparison is retried for a
        // while.
        QTRY_COMPARE(opener.opened(), QStringList {QStringLiteral("1:") + url});
    }

    void openerThatCannotStart()
    {
        HostCommands commands(QStringLiteral("/nonexistent/opener"));
        QVERIFY(errorOf(commands.openUrl(QStringLiteral("https://example.org")))
                    .startsWith(QStringLiteral("Failed to open URL: ")));
        QTemporaryDir tmp;
        // The PDF is written before the viewer is started, so without this redirection the failing
        // start would leave a file in the real temporary directory.
        EnvironmentGuard guard("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        // The text is valid Base64 for %PDF, so that the viewer's start fails and not the
        // decoding.
        QVERIFY(errorOf(commands.openPdfForPrint(QStringLiteral("JVBERg==")))
                    .startsWith(QStringLiteral("Failed to open PDF viewer: ")));
    }

    void openPdfWritesPrivateFileAndOpensIt_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("pdf") << "JVBERi0xLjQK" << QByteArray("%PDF-1.4\n");
        // Empty text is valid Base64, so it gives an empty file, which is opened like any other.
        QTest::newRow("empty") << "" << QByteArray();
    }
    void openPdfWritesPrivateFileAndOpensIt()
    {
        QFETCH(QString, base64);
        QFETCH(QByteArray, bytes);
        OpenerScript opener;
        QTemporaryDir tmp;
        // Declared after tmp and therefore destroyed before it, so TMPDIR has its old value back
        // by the time the directory is deleted.
        EnvironmentGuard guard("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        HostCommands commands(opener.program());

        test::await(commands.run(QStringLiteral("open_pdf_for_print"), Json {{"pdfBase64", toStd(base64)}}));
        const QStringList files = QDir(tmp.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // The pattern is a random UUID of version 4: the third group starts with 4, the fourth
        // with 8, 9, a or b.
        static const QRegularExpression name(QStringLiteral(
            "^tessaly-badge-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.pdf$"));
        QVERIFY2(name.match(files.first()).hasMatch(), qPrintable(files.first()));
        const QString path = QDir(tmp.path()).filePath(files.first());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // st_mode holds the file type as well, which the mask takes off. The temporary directory
        // is often shared between users, so nobody but the owner may read the file.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        QTRY_COMPARE(opener.opened(), QStringList {QStringLiteral("1:") + path});

        // A second call writes a second file.
        test::await(commands.openPdfForPrint(base64));
        // The viewer may still be reading the first file, so a later call must not write over it.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 2);
        QTRY_COMPARE(opener.opened().size(), 2);
    }

    void openPdfRejectsBadBase64WithoutWriting()
    {
        OpenerScript opener;
        QTemporaryDir tmp;
        EnvironmentGuard guard("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        HostCommands commands(opener.program());
        // The 11 characters lack the one pad that would make them 12. The command puts its own
        // prefix before the decoder's text.
        QCOMPARE(errorOf(commands.openPdfForPrint(QStringLiteral("JVBERi0xLjQ"))),
            QStringLiteral("Base64 decode failed: invalid length 11 (not a multiple of 4)"));
        QVERIFY(QDir(tmp.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(opener.opened().isEmpty());
    }

    void openPdfReportsUnwritableTempDir()
    {
        OpenerScript opener;
        QTemporaryDir tmp;
        EnvironmentGuard guard("TMPDIR");
        // A directory that does not exist fails for every user, whereas removed write permission
        // would not stop a test run as root.
        qputenv("TMPDIR", tmp.filePath(QStringLiteral("missing")).toLocal8Bit());
        HostCommands commands(opener.program());
        // A null string decodes to no bytes, so the decoding passes and the writing is what fails.
        QVERIFY(errorOf(commands.openPdfForPrint(QString()))
                    .startsWith(QStringLiteral("Failed to write temp PDF: ")));
        QVERIFY(opener.opened().isEmpty());
    }

    // At start the badge files of earlier days go; today's, other files and links stay.
    void staleBadgeFilesRemoved()
    {
        QTemporaryDir tmp;
        EnvironmentGuard guard("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        // The file ages and removeStale() use the same instant, so a slow run cannot push a file
        // over the age limit.
        const QDateTime now = QDateTime::currentDateTime();
        const auto make = [&](const QString& name, qint64 ageSeconds) {
            QFile file(tmp.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4");
            QVERIFY(file.flush()); // a write at closing would set the time anew
            QVERIFY(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        };
        // 25 and 23 hours lie on either side of the age limit. The two files after them are 48
        // hours old, so only the wrong extension and the wrong prefix keep them.
        make(QStringLiteral("tessaly-badge-old.pdf"), 25 * 3600);
        make(QStringLiteral("tessaly-badge-recent.pdf"), 23 * 3600);
        make(QStringLiteral("tessaly-badge-old.txt"), 48 * 3600);
        make(QStringLiteral("other-old.pdf"), 48 * 3600);
        // The link has a matching name and leads to a file 48 hours old, so a check that followed
        // links would take it for stale.
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("other-old.pdf")),
            tmp.filePath(QStringLiteral("tessaly-badge-link.pdf"))));
        // The result is the number of files removed, here tessaly-badge-old.pdf alone.
        QCOMPARE(badgefiles::removeStale(now), 1);
        // QDir::System also lists links whose target is gone, so the link would show even if
        // other-old.pdf had been removed by mistake.
        QStringList left = QDir(tmp.path()).entryList(QDir::Files | QDir::System);
        left.sort();
        QCOMPARE(left,
            QStringList({"other-old.pdf", "tessaly-badge-link.pdf", "tessaly-badge-old.txt",
                "tessaly-badge-recent.pdf"}));
    }

    void saveCertificateIntoDownloads()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
        EnvironmentGuard guardHome("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        HostCommands commands(QStringLiteral("true"));

        const QString expected = home.filePath(QStringLiteral("Downloads/tessaly-certificate.crt"));
        // The command answers with the path it wrote: JSON text through run(), a QString from the
        // direct call below.
        QCOMPARE(test::await(commands.run(
                     QStringLiteral("save_certificate"), Json {{"content", "first, longer text"}})),
            Json(toStd(expected)));
        // The second content is shorter than the first, so a file written over without being cut
        // to length would keep a tail of the old text and fail the comparison below.
        QCOMPARE(test::await(commands.saveCertificate(QStringLiteral("second"))), expected);
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("second"));
    }

    void saveCertificateFailures()
    {
        EnvironmentGuard guardHome("HOME");
        // The test changes both variables, and the home directory can come from either, so both
        // are saved.
        EnvironmentGuard guardProfile("USERPROFILE");
        HostCommands commands(QStringLiteral("true"));

        QTemporaryDir home; // no Downloads folder: it is not created
        qputenv("HOME", home.path().toLocal8Bit());
        const QString missing = errorOf(commands.saveCertificate(QStringLiteral("pem")));
        QVERIFY2(missing.startsWith(QStringLiteral("Failed to save certificate: ")), qPrintable(missing));
        QVERIFY(!QDir(home.path()).exists(QStringLiteral("Downloads")));

        qunsetenv("HOME");
        // Both have to go: with USERPROFILE left over from the surroundings, a home directory
        // would still be found.
        qunsetenv("USERPROFILE");
        QCOMPARE(errorOf(commands.saveCertificate(QStringLiteral("pem"))),
            QStringLiteral("Could not determine home directory"));

        // USERPROFILE stands in when HOME is not set.
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
        qputenv("USERPROFILE", home.path().toLocal8Bit());
        QCOMPARE(test::await(commands.saveCertificate(QStringLiteral("pem"))),
            home.filePath(QStringLiteral("Downloads/tessaly-certificate.crt")));
    }

    void printWindowThroughHandler()
    {
        HostCommands commands(QStringLiteral("true"));
        int printed = 0;
        commands.setPrintWindowHandler([&] { ++printed; });
        QCOMPARE(test::await(commands.run(QStringLiteral("print_window"), Json::object())), Json(nullptr));
        QCOMPARE(printed, 1);
        // Setting a handler replaces the one before. Its Error reaches the caller with the text as
        // thrown, without a prefix such as the other commands add.
        commands.setPrintWindowHandler([] { throw Error(QStringLiteral("printing is not supported")); });
        QCOMPARE(errorOf(commands.printWindow()), QStringLiteral("printing is not supported"));
    }
};

QTEST_GUILESS_MAIN(TstHostCommands)
#include "tst_hostcommands.moc"
