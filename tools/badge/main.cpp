// tessaly-badge: renders badges from JSON jobs into PDF files, for pre-printing and checking.
//
//   tessaly-badge INPUT.json -o OUTPUT.pdf    one job object, one PDF
//   tessaly-badge INPUT.json -o DIR           a JSON array of jobs, one PDF per element
//
// Exit status: 0 done, 1 a build or write failed, 2 invalid arguments or input (nothing written).

#include "badge/BadgeBuilder.h"
#include "badge/BadgeFormat.h"
#include "badge/BlockingWait.h"
#include "host/Error.h"
#include "host/Json.h"
#include "host/Log.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <vector>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

// Used for bad arguments as well as for a bad job file. Once the jobs have passed their checks,
// failures end with status 1 instead.
constexpr int invalidInput = 2;

void fail(const QString& message)
{
    std::fprintf(stderr, "tessaly-badge: %s\n", message.toLocal8Bit().constData());
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(). If any
    // step fails, the exception leaves before that, and a file already at the path keeps its old
    // content.
    QSaveFile file(path);
    // Unbuffered: a full disk must fail the write, not leave an empty file behind a "successful" commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// One file name per job: its number and the participant's name slug.
QString fileNameFor(qsizetype index, qsizetype count, const BadgeJob& job)
{
    // The number is padded to the width of the job count so that names sort in job order: with 12
    // jobs, index 0 gives "01" and index 11 gives "12". The number also keeps two participants of
    // the same name apart.
    const int digits = int(QString::number(count).size());
    QString name = QStringLiteral("%1").arg(index + 1, digits, 10, QLatin1Char('0'));
    // Hyphens at either end are cut off, so that the joining hyphen below does not double up and a
    // slug of nothing but hyphens counts as empty.
    const QString slug = profileSlug(
        textMember(job.input.participant, "firstName"), textMember(job.input.participant, "lastName"))
                             .remove(QRegularExpression(QStringLiteral("^-+|-+$")));
    // Without a usable name the file is called by its number alone, such as "01.pdf".
    if (!slug.isEmpty())
        name += u'-' + slug;
    return name + QStringLiteral(".pdf");
}

} // namespace

// Works in two phases: arguments and all jobs are checked first, then the badges are built and
// written one after the other. A failure in the first phase ends the run, while one in the second
// affects only its own badge.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-badge"));
    log::install();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders badges as PDF. INPUT holds one job object (participant, event, mainColor, "
                       "logo, badgeSettings, "
                       "platformUrl, language, personalization), or an array of them together with -o DIR."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("JSON file with the badge job(s)"));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("PDF file, or directory for an array"), QStringLiteral("PATH"));
    parser.addOption(outputOption);
    // parse() only reports errors, whereas process() would end the program with a status of its
    // own; this way a wrong option gives status 2. For the same reason, help is handled by hand
    // below.
    if (!parser.parse(QCoreApplication::arguments())) {
        fail(parser.errorText());
        return invalidInput;
    }
    // Comes before the argument check, so asking for help needs neither INPUT nor -o.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.positionalArguments().size() != 1 || !parser.isSet(outputOption)) {
        fail(QStringLiteral("usage: tessaly-badge INPUT.json -o OUTPUT.pdf (or -o DIR for an array)"));
        return invalidInput;
    }
    const QString inputPath = parser.positionalArguments().constFirst();
    const QString outputPath = parser.value(outputOption);

    QFile inputFile(inputPath);
    if (!inputFile.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(inputPath, inputFile.errorString()));
        return invalidInput;
    }
    const std::optional<Json> document = parseJson(inputFile.readAll());
    if (!document) {
        fail(QStringLiteral("%1 is not valid JSON").arg(inputPath));
        return invalidInput;
    }

    // Every job is checked before anything is written.
    const bool many = document->is_array();
    std::vector<BadgeJob> jobs;
    try {
        if (many) {
            // Positions in error messages count from 0, as in the JSON array, while the output
            // files count from 1: "element 0" belongs to the file numbered 1.
            for (std::size_t i = 0; i < document->size(); ++i) {
                try {
                    jobs.push_back(badgeJobFromJson((*document)[i]));
                } catch (const Error& e) {
                    throw Error(QStringLiteral("element %1: %2").arg(i).arg(e.message()));
                }
            }
            // An empty array would otherwise end as a success that wrote nothing.
            if (jobs.empty())
                throw Error(QStringLiteral("the array holds no badge jobs"));
            // A path that does not exist yet is fine; the directory is made further down, after
            // all checks.
            if (QFileInfo(outputPath).exists() && !QFileInfo(outputPath).isDir())
                throw Error(
                    QStringLiteral("%1 is not a directory (an array of jobs needs -o DIR)").arg(outputPath));
        } else {
            jobs.push_back(badgeJobFromJson(*document));
            if (QFileInfo(outputPath).isDir())
                throw Error(QStringLiteral("%1 is a directory (one job needs -o FILE.pdf)").arg(outputPath));
        }
    } catch (const Error& e) {
        fail(QStringLiteral("invalid input in %1: %2").arg(inputPath, e.message()));
        return invalidInput;
    }

    // Also creates missing parent directories and succeeds if the directory is already there. It
    // waits until the jobs are checked, so invalid input leaves no directory behind.
    if (many && !QDir().mkpath(outputPath)) {
        fail(QStringLiteral("cannot create the directory %1").arg(outputPath));
        return 1;
    }
    int status = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const QString target = many
            ? QDir(outputPath).filePath(fileNameFor(qsizetype(i), qsizetype(jobs.size()), jobs[i]))
            : outputPath;
        try {
            // The PDF is complete in memory before the target is opened, so a failed build does
            // not touch an existing file.
            const QByteArray pdf = waitForResult(buildBadgePdf(jobs[i].input, jobs[i].options));
            writeFile(target, pdf);
        } catch (...) {
            fail(QStringLiteral("%1 not written: %2").arg(target, errorMessage(std::current_exception())));
            // The loop goes on with the next job; one failure is enough for the final status to
            // stay 1.
            status = 1;
        }
    }
    return status;
}
