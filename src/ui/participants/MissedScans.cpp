/*
 * Holds the offer of missed scans for the screen, words it in the current language and passes the
 * user's answer to the scan printer. Each change of the printer's offer replaces the copy kept
 * here, and `changed` makes all properties be read again, also after a language change. All three
 * answers go through `answer`, which empties the copy before the printer acts.
 */
#include "MissedScans.h"

#include "desk/ScanTickets.h"
#include "PrintMarks.h"
#include "ui/shell/Translator.h"

namespace tessaly {

MissedScans::MissedScans(QObject* parent)
    : QObject(parent)
{
}

void MissedScans::use(Uses uses)
{
    m_printer = &uses.printer;
    m_translator = &uses.translator;
    m_summaryOf = std::move(uses.summaryOf);
    connect(&uses.translator, &Translator::languageChanged, this, &MissedScans::changed);
    // The signal only says that something changed; the whole list and its start time are fetched
    // again, so nothing is merged here.
    connect(&uses.printer, &ScanPrinter::missedOfferChanged, this,
        [this] { offer(m_printer->missedOffer(), m_printer->missedSince()); });
}

void MissedScans::offer(std::vector<ScanPrinter::MissedScan> scans, const QString& since)
{
    // Nothing was shown and nothing is to be shown. An empty offer that arrives after an answer
    // has cleared the list therefore emits no second signal.
    if (scans.empty() && m_scans.empty())
        return;
    m_scans = std::move(scans);
    // Without a last scan kept, the first one missed says since when.
    m_since = since.isEmpty() && !m_scans.empty() ? m_scans.front().scannedAt : since;
    Q_EMIT changed();
}

QString MissedScans::language() const
{
    // The translator is held by a guarded pointer, so texts asked for before `use` or after its
    // end come out in English.
    return m_translator ? m_translator->language() : QStringLiteral("en");
}

QString MissedScans::timeText(const QString& at) const
{
    return PrintMarks::shortTimeText(at, language(), m_now.isValid() ? m_now : QDateTime::currentDateTime());
}

QString MissedScans::message() const
{
    if (m_scans.empty())
        return {};
    // One scan has its own key, as the wording differs in more than the number.
    const bool one = m_scans.size() == 1;
    return translate(
        one ? QStringLiteral("participants.missedScansOne") : QStringLiteral("participants.missedScans"),
        language(), {{QStringLiteral("count"), count()}, {QStringLiteral("time"), timeText(m_since)}});
}

QString MissedScans::printLabel() const
{
    const bool one = m_scans.size() == 1;
    return translate(one ? QStringLiteral("participants.printMissedScanOne")
                         : QStringLiteral("participants.printMissedScans"),
        language(), {{QStringLiteral("count"), count()}});
}

QString MissedScans::listTitle() const
{
    return translate(QStringLiteral("participants.missedScansTitle"), language(),
        {{QStringLiteral("time"), timeText(m_since)}});
}

QVariantList MissedScans::scans() const
{
    QVariantList list;
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    for (const ScanPrinter::MissedScan& scan : m_scans) {
        // A participant that isn't an object, or has no id, gives null here. The summary isn't
        // looked up then, and the row counts as having no print record.
        const Json id = scan.participant.is_object() ? scan.participant.value("id", Json()) : Json();
        const PrintSummary* summary = m_summaryOf && !id.is_null() ? m_summaryOf(id) : nullptr;
        const PrintState state = printStateOf(summary);
        list.append(QVariantMap {
            {QStringLiteral("name"), scan::fullName(scan.participant)},
            {QStringLiteral("time"), timeText(scan.scannedAt)},
            {QStringLiteral("printed"), printStateRule(state).countsAsPrinted},
            {QStringLiteral("mark"),
                summary ? PrintMarks::printMarkText(state, markTimeOf(*summary), summary->count, language(), now)
                        : QString()},
        });
    }
    return list;
}

void MissedScans::printAll()
{
    answer([](ScanPrinter& printer) { printer.printAllMissed(); });
}

void MissedScans::printRows(const QVariantList& rows)
{
    // Rows come from QML as variants; one that doesn't convert to a whole number is dropped, and
    // the others keep their order.
    std::vector<int> chosen;
    for (const QVariant& row : rows) {
        bool ok = false;
        const int index = row.toInt(&ok);
        if (ok)
            chosen.push_back(index);
    }
    answer([&chosen](ScanPrinter& printer) { printer.printMissed(chosen); });
}

void MissedScans::skip()
{
    answer([](ScanPrinter& printer) { printer.skipMissed(); });
}

// Does nothing without an offer, so a second press after the first answer can't print again. The
// callback runs before this returns, which lets `printRows` capture its local list by reference.
template <typename Answer> void MissedScans::answer(Answer&& respond)
{
    if (m_scans.empty())
        return;
    // Taken off the screen first: a print may end the screen (and this offer with it).
    m_scans.clear();
    Q_EMIT changed();
    // Checked after the signal, and the last use of a member: the printer's work may destroy this
    // object, so add nothing after it that reads one.
    if (m_printer)
        respond(*m_printer);
}

} // namespace tessaly
