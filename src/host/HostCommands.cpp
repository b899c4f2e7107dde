#include "HostCommands.h"

#include "BadgeFiles.h"
#include "Base64.h"
#include "Error.h"

#include <optional>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QtConcurrent>
#include <QUuid>

namespace tessaly {

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary of a
// co_await expression twice.

namespace {

const QString kOpenUrl = QStringLiteral("open_url");
const QString kOpenPdfForPrint = QStringLiteral("open_pdf_for_print");
const QString kPrintWindow = QStringLiteral("print_window");
const QString kSaveCertificate = QStringLiteral("save_certificate");

QString textArgument(const Json& arguments, const char* name)
{
    if (!arguments.is_object())
        throw Error(QStringLiteral("Missing argument \"%1\"").arg(QLatin1String(name)));
    auto it = arguments.find(name);
    if (it == arguments.end())
        throw Error(QStringLiteral("Missing argument \"%1\"").arg(QLatin1String(name)));
    if (!it->is_string())
        throw Error(QStringLiteral("Argument \"%1\" must be a text").arg(QLatin1String(name)));
    return toQt(it->get<std::string>());
}

// Starts `program` with `argument` as its one argument, detached and without a shell.
// Returns an empty text on success, else the system's reason.
QString startDetached(const QString& program, const QString& argument)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({argument});
    // Nothing of ours to read or to say: the opener's output stays off our standard output
    // (the print tool's result line); its errors still reach standard error.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (process.startDetached())
        return {};
    const QString reason = process.errorString();
    return reason.isEmpty() ? QStringLiteral("%1 could not be started").arg(program) : reason;
}

// The badge holds personal data in a shared directory: the file is created new (never an
// existing file or a planted link) and readable by its owner only.
QString writeBadgeFile(const QByteArray& pdf)
{
    const QString name = badgefiles::kPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral(".pdf");
    const QString path = QDir(badgefiles::directory()).filePath(name);
    QFile file(path);
    if (!file.open(
            QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Error(QStringLiteral("Failed to write temp PDF: ") + file.errorString());
    if (file.write(pdf) != pdf.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.remove();
        throw Error(QStringLiteral("Failed to write temp PDF: ") + reason);
    }
    file.close();
    return path;
}

QString homeDirectory()
{
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        const QByteArray raw = qgetenv(variable);
        if (raw.isEmpty())
            continue;
        const QString text = QString::fromLocal8Bit(raw);
        if (!text.contains(QChar::ReplacementCharacter))
            return text;
    }
    return {};
}

// Writes `bytes` as `fileName` in the Downloads folder of the home directory (never created
// here), replacing a file of that name whole. `failure` starts every error text.
QString writeDownload(const QString& fileName, const QByteArray& bytes, const QString& failure,
    std::optional<QFileDevice::Permissions> permissions = std::nullopt)
{
    const QString home = homeDirectory();
    if (home.isEmpty())
        throw Error(QStringLiteral("Could not determine home directory"));
    const QString path = QDir(home).filePath(QStringLiteral("Downloads/") + fileName);
    if (!QDir(home).exists(QStringLiteral("Downloads")))
        throw Error(QStringLiteral("%1: %2: No such file or directory")
                        .arg(failure, QDir(home).filePath(QStringLiteral("Downloads"))));
    QSaveFile file(path);
    // Unbuffered: a full disk must fail the write, not leave an empty file behind a "successful" commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || (permissions && !file.setPermissions(*permissions))
        || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(failure + QStringLiteral(": ") + file.errorString());
    return path;
}

QString writeCertificate(const QString& content)
{
    return writeDownload(
        HostCommands::kCertificateFileName, content.toUtf8(), QStringLiteral("Failed to save certificate"));
}

} // namespace

HostCommands::HostCommands(QString opener)
    : m_opener(std::move(opener))
{
}

void HostCommands::setPrintWindowHandler(PrintWindowHandler handler)
{
    m_printWindow = std::move(handler);
}

bool HostCommands::isCommand(const QString& name)
{
    return name == kOpenUrl || name == kOpenPdfForPrint || name == kPrintWindow || name == kSaveCertificate;
}

QCoro::Task<Json> HostCommands::run(QString name, Json arguments)
{
    if (name == kOpenUrl) {
        QCoro::Task<void> work = openUrl(textArgument(arguments, "url"));
        co_await work;
        co_return Json(nullptr);
    }
    if (name == kOpenPdfForPrint) {
        QCoro::Task<void> work = openPdfForPrint(textArgument(arguments, "pdfBase64"));
        co_await work;
        co_return Json(nullptr);
    }
    if (name == kPrintWindow) {
        QCoro::Task<void> work = printWindow();
        co_await work;
        co_return Json(nullptr);
    }
    if (name == kSaveCertificate) {
        QCoro::Task<QString> work = saveCertificate(textArgument(arguments, "content"));
        const QString path = co_await work;
        co_return Json(toStd(path));
    }
    throw Error(QStringLiteral("Unknown command \"%1\"").arg(name));
}

QCoro::Task<void> HostCommands::openUrl(QString url)
{
    QFuture<QString> work = QtConcurrent::run(startDetached, m_opener, url);
    const QString reason = co_await work;
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Failed to open URL: ") + reason);
}

QCoro::Task<void> HostCommands::openPdfForPrint(QString pdfBase64)
{
    // Base64 is ASCII; anything else becomes a symbol the decoder refuses.
    return openPdfForPrint(pdfBase64.toLatin1());
}

QCoro::Task<void> HostCommands::openPdfForPrint(QByteArray pdfBase64)
{
    const QString opener = m_opener;
    // Decoding, writing and starting the viewer all happen off the calling thread.
    // Errors come back as text: QtConcurrent would wrap a thrown Error.
    QFuture<QString> work = QtConcurrent::run([opener, pdfBase64]() -> QString {
        QByteArray pdf;
        try {
            pdf = decodeBase64Strict(pdfBase64);
        } catch (const Error& e) {
            return QStringLiteral("Base64 decode failed: ") + e.message();
        }
        QString path;
        try {
            path = writeBadgeFile(pdf);
        } catch (const Error& e) {
            return e.message();
        }
        const QString failure = startDetached(opener, path);
        return failure.isEmpty() ? QString() : QStringLiteral("Failed to open PDF viewer: ") + failure;
    });
    const QString reason = co_await work;
    if (!reason.isEmpty())
        throw Error(reason);
}

QCoro::Task<void> HostCommands::printWindow()
{
    if (!m_printWindow)
        throw Error(QStringLiteral("No main window"));
    m_printWindow();
    co_return;
}

QCoro::Task<QString> HostCommands::saveCertificate(QString content)
{
    // {path, error}: QtConcurrent would wrap a thrown Error.
    QFuture<std::pair<QString, QString>> work = QtConcurrent::run([content]() -> std::pair<QString, QString> {
        try {
            return {writeCertificate(content), {}};
        } catch (const Error& e) {
            return {{}, e.message()};
        }
    });
    const auto [path, error] = co_await work;
    if (!error.isEmpty())
        throw Error(error);
    co_return path;
}

QCoro::Task<QString> HostCommands::saveDownload(QString fileName, QByteArray content)
{
    const QString failure = QStringLiteral("Failed to save %1").arg(fileName);
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('.')))
        throw Error(QStringLiteral("Failed to save file: invalid file name \"%1\"").arg(fileName));
    QFuture<std::pair<QString, QString>> work
        = QtConcurrent::run([fileName, content, failure]() -> std::pair<QString, QString> {
              try {
                  // Personal data: readable by its owner only.
                  return {writeDownload(
                              fileName, content, failure, QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                      {}};
              } catch (const Error& e) {
                  return {{}, e.message()};
              }
          });
    const auto [path, error] = co_await work;
    if (!error.isEmpty())
        throw Error(error);
    co_return path;
}

} // namespace tessaly
