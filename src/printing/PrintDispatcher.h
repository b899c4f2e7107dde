#pragma once

#include "host/Json.h"
#include "PdfPageSize.h"
#include "state/BadgeSettings.h"
#include "state/PrintResult.h"

#include <optional>
#include <QCoroTask>
#include <QString>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

class HostCommands;
class QzTrayClient;

struct LabelSizePreset {
    const char* label;
    int width; // millimetres
    std::optional<int> height; // nullopt: continuous stock
};

// The label sizes the settings offer, in order.
const std::vector<LabelSizePreset>& labelSizePresets();
// The same as [{"label":..,"width":..,"height":..|null}, ...].
Json labelSizePresetsJson();

// The printer section of the badge settings as the dispatcher reads it. Its fallbacks differ
// from printerSettingsOf() on purpose: a missing label width sends no size (not 62 mm), and
// copies of 0 (or less, or missing) print one.
struct DispatchSettings {
    std::vector<std::string> printerNames; // blank names left out: unusable
    std::string printerStrategy = "round-robin";
    int labelWidth = 0;
    std::optional<int> labelHeight; // nullopt: continuous (null, 0 or missing)
    int copies = 1;
    bool rotate = false;
};
DispatchSettings dispatchSettingsOf(const Json& printerSection);

// The "printer" member of a badge settings record (an empty object when missing).
Json printerSectionOf(const BadgeSettings& settings);

// Gets one badge printed: spreads badges over the configured label printers one by one
// ("round-robin") or sends each to all of them ("duplicate"), through the print service; opens
// the PDF in the system viewer when no printer is configured, the service cannot be reached or
// every printer failed. One instance for the whole run; all on the client's thread.
class PrintDispatcher {
public:
    PrintDispatcher(QzTrayClient& client, HostCommands& commands);

    // `page`: the badge's page as built (its media box and turn); without it the PDF's first
    // page is read. `jobName`: the name the job has in the system's print queue (empty: the
    // service's own). Fails when the viewer fallback fails (with that command's error), and refuses (before
    // asking the service) what is not a PDF, is empty or larger than 50 MB, or has a page longer
    // than 1000 mm. A printer whose job went unanswered is named in the result's
    // `outcomeUnknownPrinterNames`; after a dropped connection it is opened again once before the
    // next printer is tried.
    QCoro::Task<PrintResult> dispatchPrint(QString pdfBase64, Json printerSection,
        std::optional<PageSizeMm> page = std::nullopt, QString jobName = {});
    // The same with the Base64 text as Latin-1 bytes, which every job shares: a large file is
    // held once, not once more for each job or printer.
    QCoro::Task<PrintResult> dispatchPrint(QByteArray pdfBase64, Json printerSection,
        std::optional<PageSizeMm> page = std::nullopt, QString jobName = {});

    // The job options: copies, margins, units, scaleContent, rasterize, density,
    // fallbackDensity (600 dpi in dots per millimetre; sendToPrinter puts in the printer's own),
    // interpolation, with a label width size, and with a name jobName. The
    // size is the page as a viewer shows it: the label width × height, their sides swapped when
    // the page is turned a quarter (its /Rotate 90 or 270; without a page, the rotate setting).
    // It always has a height (the service prints a size without one on its default paper): a
    // fixed label's own, and for continuous stock the length of the page built for it (`page`,
    // the badge's media box), or the least length a badge has when that is unknown.
    static Json buildPrintOptions(
        const Json& printerSection, std::optional<PageSizeMm> page = {}, const QString& jobName = {});
    // [{"type":"pixel","format":"pdf","flavor":"base64","data":pdfBase64}]
    static Json buildPrintData(const QString& pdfBase64);

    // The names from the one after the last successful printer on, wrapping around; printers
    // with a job in flight moved to the end.
    std::vector<std::string> roundRobinOrder(const std::vector<std::string>& names) const;
    // One job to one printer at its resolution, marking it busy while in flight; throws the
    // job's Error.
    QCoro::Task<void> sendToPrinter(std::string name, Json options, QByteArray pdfBase64);

    const std::set<std::string>& busyPrinters() const { return m_busyPrinters; }
    int lastPrinterIndex() const { return m_lastPrinterIndex; }

private:
    QCoro::Task<PrintResult> toViewer(QByteArray pdfBase64, PrintResult::Fallback why);

    QzTrayClient& m_client;
    HostCommands& m_commands;
    int m_lastPrinterIndex = -1;
    std::set<std::string> m_busyPrinters;
};

} // namespace tessaly
