// The printers section of the settings screen: the printer list and the strategy.
#include "SettingsViewModel.h"

#include "badge/BadgeFormat.h"
#include "host/Json.h"
#include "state/BadgeSettings.h"

namespace tessaly {

namespace {

struct StrategyOption {
    const char* value;
    const char* titleKey;
    const char* descKey;
};

// One table serves both the list offered to the screen and the values chooseStrategy() accepts, so
// an entry added here reaches both.
constexpr StrategyOption kStrategyOptions[] = {
    {"round-robin", "settings.roundRobin", "settings.roundRobinDesc"},
    {"duplicate", "settings.duplicate", "settings.duplicateDesc"},
};

QStringList toQStringList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const std::string& name : names)
        list.append(toQt(name));
    return list;
}

} // namespace

QStringList SettingsViewModel::selectedPrinters() const
{
    return toQStringList(printerSettingsOf(settings()).printerNames);
}

// Selected printers that the service does not report. Without a connection the detected list
// proves nothing about them, so none is called an orphan.
QStringList SettingsViewModel::orphanPrinters() const
{
    if (!m_connected)
        return {};
    QStringList orphans;
    for (const QString& name : selectedPrinters()) {
        if (!m_detected.contains(name))
            orphans.append(name);
    }
    return orphans;
}

QVariantList SettingsViewModel::printerRows() const
{
    const QStringList selected = selectedPrinters();
    QVariantList rows;
    auto row = [](const QString& name, bool isSelected, bool orphan) {
        return QVariantMap {{QStringLiteral("name"), name}, {QStringLiteral("selected"), isSelected},
            {QStringLiteral("orphan"), orphan}};
    };
    for (const QString& name : m_detected)
        rows.append(row(name, selected.contains(name), false));
    // Orphans come from the selection, so their rows are selected by definition; the row lets the
    // person untick a printer that is gone.
    for (const QString& name : orphanPrinters())
        rows.append(row(name, true, true));
    return rows;
}

bool SettingsViewModel::noPrintersNoteShown() const
{
    return m_detected.isEmpty() && orphanPrinters().isEmpty();
}

bool SettingsViewModel::noPrinterSelectedNoteShown() const
{
    return selectedPrinters().isEmpty();
}

// A strategy matters only with at least two usable printers. With A and B selected and only A
// detected, the count is 1 and the choice is hidden; while disconnected both count and it is
// shown.
bool SettingsViewModel::strategyShown() const
{
    int effective = 0;
    for (const QString& name : selectedPrinters()) {
        if (!m_connected || m_detected.contains(name))
            ++effective;
    }
    return effective > 1;
}

QVariantList SettingsViewModel::strategyOptions() const
{
    QVariantList list;
    for (const StrategyOption& option : kStrategyOptions) {
        list.append(QVariantMap {{QStringLiteral("value"), QString::fromLatin1(option.value)},
            {QStringLiteral("titleKey"), QString::fromLatin1(option.titleKey)},
            {QStringLiteral("descKey"), QString::fromLatin1(option.descKey)}});
    }
    return list;
}

QString SettingsViewModel::printerStrategy() const
{
    return toQt(printerSettingsOf(settings()).printerStrategy);
}

// Works on the stored JSON array so that the other entries pass through unchanged and in order.
// Each level is tested before it is read; a missing or differently typed member counts as an empty
// list.
void SettingsViewModel::togglePrinter(const QString& name)
{
    const Json current = settings();
    Json names = Json::array();
    if (current.contains("printer") && current["printer"].is_object()
        && current["printer"].contains("printerNames") && current["printer"]["printerNames"].is_array())
        names = current["printer"]["printerNames"];
    const Json entry = toStd(name);
    Json next = Json::array();
    bool wasSelected = false;
    // Every equal entry is left out, so unticking also clears duplicates: toggling A in [A, B, A]
    // gives [B], and toggling it again gives [B, A].
    for (const Json& selected : names) {
        if (selected == entry)
            wasSelected = true;
        else
            next.push_back(selected);
    }
    if (!wasSelected)
        next.push_back(entry);
    savePrinterMembers({{"printerNames", next}});
}

// Only values from the table are saved; any other leaves the settings untouched.
void SettingsViewModel::chooseStrategy(const QString& value)
{
    for (const StrategyOption& option : kStrategyOptions) {
        if (value == QLatin1String(option.value)) {
            savePrinterMembers({{"printerStrategy", option.value}});
            return;
        }
    }
}

} // namespace tessaly
