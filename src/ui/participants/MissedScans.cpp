#include "MissedScans.h"

#include "ParticipantsViewModel.h"
#include "ui/shell/Translator.h"

#include <QLocale>

#include <algorithm>

namespace tessaly {

MissedScans::MissedScans(QObject* parent)
    : QObject(parent)
{
}

void MissedScans::setTranslator(Translator* translator)
{
    m_translator = translator;
    if (translator)
        connect(translator, &Translator::languageChanged, this, &MissedScans::changed);
}

void MissedScans::offer(std::vector<ScanWatcher::MissedScan> scans, const QString& since)
{
    m_scans = std::move(scans);
    // Without a last scan kept, the first one missed says since when.
    m_since = since.isEmpty() && !m_scans.empty() ? m_scans.front().scannedAt : since;
    Q_EMIT changed();
}

QString MissedScans::language() const
{
    return m_translator ? m_translator->language() : QStringLiteral("en");
}

QString MissedScans::timeText(const QString& at) const
{
    return ParticipantsViewModel::shortTimeText(
        at, language(), m_now.isValid() ? m_now : QDateTime::currentDateTime());
}

QString MissedScans::message() const
{
    if (m_scans.empty())
        return {};
    const bool one = m_scans.size() == 1;
    return translate(one ? QStringLiteral("participants.missedScansOne") : QStringLiteral("participants.missedScans"),
        language(), {{QStringLiteral("count"), count()}, {QStringLiteral("time"), timeText(m_since)}});
}

QString MissedScans::printLabel() const
{
    const bool one = m_scans.size() == 1;
    return translate(one ? QStringLiteral("participants.printMissedScanOne") : QStringLiteral("participants.printMissedScans"),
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
    for (const ScanWatcher::MissedScan& scan : m_scans) {
        list.append(QVariantMap {
            {QStringLiteral("name"), ScanWatcher::fullName(scan.participant)},
            {QStringLiteral("time"), timeText(scan.scannedAt)},
        });
    }
    return list;
}

void MissedScans::printAll()
{
    std::vector<size_t> rows;
    for (size_t i = 0; i < m_scans.size(); ++i)
        rows.push_back(i);
    answer(rows);
}

void MissedScans::printRows(const QVariantList& rows)
{
    std::vector<size_t> chosen;
    for (const QVariant& row : rows) {
        bool ok = false;
        const int index = row.toInt(&ok);
        if (ok && index >= 0 && size_t(index) < m_scans.size()
            && std::find(chosen.begin(), chosen.end(), size_t(index)) == chosen.end())
            chosen.push_back(size_t(index));
    }
    std::sort(chosen.begin(), chosen.end());
    answer(chosen);
}

void MissedScans::skip()
{
    answer({});
}

void MissedScans::answer(const std::vector<size_t>& rows)
{
    if (m_scans.empty())
        return;
    // Taken off the screen first: a print may end the screen (and this offer with it).
    const std::vector<ScanWatcher::MissedScan> scans = std::exchange(m_scans, {});
    Q_EMIT changed();
    if (m_watcher)
        m_watcher->answerMissed(scans, rows);
}

} // namespace tessaly
