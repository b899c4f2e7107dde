#include "PrintDispatcher.h"

#include "host/Error.h"
#include "host/HostCommands.h"
#include "PdfChecks.h"
#include "PrinterDensity.h"
#include "PrintingLog.h"
#include "QzTrayClient.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <QCoroFuture>

namespace tessaly {

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary of a
// co_await expression twice.

namespace {

const Json& memberOf(const Json& object, const char* key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::optional<int> wholeNumber(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    const double number = std::clamp(value.get<double>(), double(INT_MIN), double(INT_MAX));
    return int(number);
}

// A length to a tenth of a millimetre, written as a whole number when it is one.
Json tenthsOfMillimetre(double millimetres)
{
    const double tenths = std::round(millimetres * 10);
    if (std::fmod(tenths, 10) == 0)
        return Json(qint64(tenths / 10));
    return Json(tenths / 10);
}

// A badge on continuous stock is at least 1.6 times as long as the label is wide.
int leastContinuousLength(int labelWidth)
{
    return int(std::lround(labelWidth * 1.6));
}

} // namespace

const std::vector<LabelSizePreset>& labelSizePresets()
{
    static const std::vector<LabelSizePreset> presets = {
        {"62mm x 100mm", 62, 100},
        {"62mm x 29mm", 62, 29},
        {"62mm continuous", 62, std::nullopt},
        {"54mm x 100mm", 54, 100},
        {"38mm x 90mm", 38, 90},
        {"29mm x 90mm", 29, 90},
        {"29mm x 62mm", 29, 62},
        {"29mm continuous", 29, std::nullopt},
        {"102mm x 152mm", 102, 152},
        {"102mm x 51mm", 102, 51},
    };
    return presets;
}

Json labelSizePresetsJson()
{
    Json list = Json::array();
    for (const LabelSizePreset& preset : labelSizePresets()) {
        Json entry = Json::object();
        entry["label"] = preset.label;
        entry["width"] = preset.width;
        entry["height"] = preset.height ? Json(*preset.height) : Json(nullptr);
        list.push_back(entry);
    }
    return list;
}

DispatchSettings dispatchSettingsOf(const Json& printerSection)
{
    DispatchSettings settings;
    if (const Json& names = memberOf(printerSection, "printerNames"); names.is_array()) {
        for (const Json& name : names) {
            // A blank name would let the service choose a printer by itself.
            if (name.is_string() && !toQt(name.get<std::string>()).trimmed().isEmpty())
                settings.printerNames.push_back(name.get<std::string>());
        }
    }
    settings.printerStrategy = stringMember(printerSection, "printerStrategy", "round-robin");
    settings.labelWidth = wholeNumber(memberOf(printerSection, "labelWidth")).value_or(0);
    if (const auto height = wholeNumber(memberOf(printerSection, "labelHeight")); height && *height != 0)
        settings.labelHeight = height;
    // The service needs at least one copy.
    if (const auto copies = wholeNumber(memberOf(printerSection, "copies")); copies && *copies >= 1)
        settings.copies = *copies;
    const Json& rotate = memberOf(printerSection, "rotate");
    settings.rotate = rotate.is_boolean() && rotate.get<bool>();
    return settings;
}

Json printerSectionOf(const BadgeSettings& settings)
{
    const Json& section = memberOf(settings, "printer");
    return section.is_object() ? section : Json::object();
}

PrintDispatcher::PrintDispatcher(QzTrayClient& client, HostCommands& commands)
    : m_client(client)
    , m_commands(commands)
{
}

Json PrintDispatcher::buildPrintOptions(
    const Json& printerSection, std::optional<PageSizeMm> page, const QString& jobName)
{
    const DispatchSettings settings = dispatchSettingsOf(printerSection);
    Json options = Json::object();
    options["copies"] = settings.copies;
    options["margins"] = 0;
    options["units"] = "mm";
    options["scaleContent"] = true;
    options["rasterize"] = true;
    // Until the printer's own resolution is known (sendToPrinter).
    options["density"] = qz::jobDotsPerMm(std::nullopt);
    options["fallbackDensity"] = qz::jobDotsPerMm(std::nullopt);
    options["interpolation"] = "bicubic";
    if (settings.labelWidth != 0) {
        Json width = settings.labelWidth;
        Json height;
        if (settings.labelHeight)
            height = *settings.labelHeight;
        else if (page)
            height = tenthsOfMillimetre(page->height);
        else
            height = leastContinuousLength(settings.labelWidth);
        // The page as a viewer shows it: a quarter-turned page goes on a label of swapped sides
        // (the job's "portrait" keeps the service from turning it back upright). Without a page
        // to read, the badge is turned as the setting says.
        if (page ? page->turnedSideways() : settings.rotate)
            std::swap(width, height);
        Json size = Json::object();
        size["width"] = width;
        size["height"] = height;
        options["size"] = size;
    }
    if (!jobName.isEmpty())
        options["jobName"] = toStd(jobName);
    return options;
}

Json PrintDispatcher::buildPrintData(const QString& pdfBase64)
{
    Json element = Json::object();
    element["type"] = "pixel";
    element["format"] = "pdf";
    element["flavor"] = "base64";
    // Base64 is ASCII: a plain narrowing, cheaper than UTF-8 encoding half a megabyte.
    std::string text(size_t(pdfBase64.size()), '\0');
    std::transform(pdfBase64.cbegin(), pdfBase64.cend(), text.begin(),
        [](QChar c) { return c.unicode() < 0x80 ? char(c.unicode()) : '?'; });
    element["data"] = std::move(text);
    return Json::array({element});
}

std::vector<std::string> PrintDispatcher::roundRobinOrder(const std::vector<std::string>& names) const
{
    const auto n = static_cast<long long>(names.size());
    if (n == 0)
        return {};
    const long long start = ((m_lastPrinterIndex + 1LL) % n + n) % n;
    std::vector<std::string> idle;
    std::vector<std::string> busy;
    for (long long i = 0; i < n; ++i) {
        const std::string& name = names[size_t((start + i) % n)];
        (m_busyPrinters.count(name) > 0 ? busy : idle).push_back(name);
    }
    idle.insert(idle.end(), busy.begin(), busy.end());
    return idle;
}

QCoro::Task<void> PrintDispatcher::sendToPrinter(std::string name, Json options, QByteArray pdfBase64)
{
    m_busyPrinters.insert(name);
    std::exception_ptr failure;
    try {
        // Rendered at the printer's own resolution: the service's work grows with the dots.
        QCoro::Task<std::optional<int>> asking = m_client.printerDpi(toQt(name));
        const double dotsPerMm = qz::jobDotsPerMm(co_await asking);
        options["density"] = dotsPerMm;
        options["fallbackDensity"] = dotsPerMm;
        QCoro::Task<void> job = m_client.sendPdfJob(toQt(name), std::move(options), std::move(pdfBase64));
        co_await job;
    } catch (...) {
        failure = std::current_exception();
    }
    m_busyPrinters.erase(name);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<PrintResult> PrintDispatcher::toViewer(QByteArray pdfBase64, PrintResult::Fallback why)
{
    QCoro::Task<void> open = m_commands.openPdfForPrint(std::move(pdfBase64));
    co_await open;
    co_return PrintResult {"dialog", {}, why};
}

namespace {

// A job that reached the service (or may have) without an answer: it may have printed.
bool outcomeUnknown(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QzTrayClient::NoAnswer&) {
        return true;
    } catch (const Error& e) {
        return e.message() == QzTrayClient::kClosedBeforeResponse;
    } catch (...) {
        return false;
    }
}

// Base64 is ASCII: a plain narrowing, cheaper than UTF-8 encoding half a megabyte.
QByteArray latin1Of(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    std::transform(text.cbegin(), text.cend(), bytes.begin(),
        [](QChar c) { return c.unicode() < 0x80 ? char(c.unicode()) : '?'; });
    return bytes;
}

} // namespace

QCoro::Task<PrintResult> PrintDispatcher::dispatchPrint(
    QString pdfBase64, Json printerSection, std::optional<PageSizeMm> page, QString jobName)
{
    QByteArray text = latin1Of(pdfBase64);
    pdfBase64 = QString();
    QCoro::Task<PrintResult> dispatch
        = dispatchPrint(std::move(text), std::move(printerSection), page, std::move(jobName));
    co_return co_await dispatch;
}

QCoro::Task<PrintResult> PrintDispatcher::dispatchPrint(
    QByteArray pdfBase64, Json printerSection, std::optional<PageSizeMm> page, QString jobName)
{
    const DispatchSettings settings = dispatchSettingsOf(printerSection);
    const std::vector<std::string>& names = settings.printerNames;

    if (const QString refusal = pdfBase64Refusal(pdfBase64); !refusal.isEmpty())
        throw Error(QStringLiteral("Refused to print the badge: ") + refusal);
    if (!page)
        page = firstPageSizeMmOfBase64(pdfBase64);
    if (page) {
        if (const QString refusal = pageRefusal(*page); !refusal.isEmpty())
            throw Error(QStringLiteral("Refused to print the badge: ") + refusal);
    } else if (settings.labelWidth != 0 && !settings.labelHeight) {
        qCWarning(lcPrinting, "Cannot read the badge's page size - sending the least continuous length");
    }

    if (names.empty()) {
        QCoro::Task<PrintResult> viewer = toViewer(pdfBase64, PrintResult::Fallback::NoPrinter);
        co_return co_await viewer;
    }
    QFuture<bool> connecting = m_client.ensureConnected();
    if (!co_await connecting) {
        QCoro::Task<PrintResult> viewer
            = toViewer(pdfBase64, PrintResult::Fallback::Unreachable);
        co_return co_await viewer;
    }

    // On continuous stock the page is as long as the badge's content needs.
    const Json options = buildPrintOptions(printerSection, page, jobName);
    // Every job shares `pdfBase64`; none copies it.
    std::vector<std::string> unknown;

    if (settings.printerStrategy == "duplicate") {
        // Every job is started before any is waited for.
        std::vector<QCoro::Task<void>> jobs;
        jobs.reserve(names.size());
        for (const std::string& name : names)
            jobs.push_back(sendToPrinter(name, options, pdfBase64));
        std::vector<QString> failures(names.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            try {
                co_await jobs[i];
            } catch (...) {
                failures[i] = errorMessage(std::current_exception());
                if (failures[i].isEmpty())
                    failures[i] = QStringLiteral("failed");
                if (outcomeUnknown(std::current_exception()))
                    unknown.push_back(names[i]);
            }
        }
        PrintResult result {"qz", {}};
        result.outcomeUnknownPrinterNames = unknown;
        for (size_t i = 0; i < names.size(); ++i) {
            if (failures[i].isEmpty()) {
                result.printerNames.push_back(names[i]);
            } else {
                qCWarning(lcPrinting, "QZ Tray print to \"%s\" failed: %s", names[i].c_str(),
                    qUtf8Printable(failures[i]));
            }
        }
        if (!result.printerNames.empty())
            co_return result;
        qCCritical(lcPrinting, "QZ Tray duplicate print failed on every printer, falling back to dialog");
        QCoro::Task<PrintResult> viewer
            = toViewer(pdfBase64, PrintResult::Fallback::AllFailed);
        PrintResult fallback = co_await viewer;
        fallback.outcomeUnknownPrinterNames = std::move(unknown);
        co_return fallback;
    }

    // The order of trial is fixed now; failures do not reshuffle it.
    const std::vector<std::string> order = roundRobinOrder(names);
    bool reopened = false;
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string& name = order[i];
        // A connection lost on the way (with the last job, or since) is opened again once.
        if (i > 0 && !reopened && !m_client.isConnected()) {
            reopened = true;
            QFuture<bool> reconnecting = m_client.ensureConnected();
            co_await reconnecting;
        }
        QString failure;
        try {
            QCoro::Task<void> job = sendToPrinter(name, options, pdfBase64);
            co_await job;
            m_lastPrinterIndex = int(std::find(names.begin(), names.end(), name) - names.begin());
            PrintResult result {"qz", {name}};
            result.outcomeUnknownPrinterNames = std::move(unknown);
            co_return result;
        } catch (...) {
            failure = errorMessage(std::current_exception());
            if (outcomeUnknown(std::current_exception()))
                unknown.push_back(name);
        }
        qCWarning(lcPrinting, "QZ Tray print to \"%s\" failed, trying next printer: %s", name.c_str(),
            qUtf8Printable(failure));
    }
    qCCritical(lcPrinting, "QZ Tray print failed on all configured printers, falling back to dialog");
    QCoro::Task<PrintResult> viewer = toViewer(pdfBase64, PrintResult::Fallback::AllFailed);
    PrintResult fallback = co_await viewer;
    fallback.outcomeUnknownPrinterNames = std::move(unknown);
    co_return fallback;
}

} // namespace tessaly
