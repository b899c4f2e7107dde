// The label section of the settings screen: label size, copies, colour, rotation and the
// reprint guard.
#include "SettingsViewModel.h"

#include "badge/BadgeFormat.h"
#include "host/Json.h"
#include "printing/PrintDispatcher.h"
#include "state/AppStore.h"
#include "state/BadgeSettings.h"

#include <algorithm>
#include <limits>

namespace tessaly {

// Reads in three passes over one index: blanks, sign, digits. " -7mm" gives -7; "", "abc" and a
// lone "+" give nullopt because no digit follows the sign position.
std::optional<int> leadingWholeNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    long long value = 0;
    // One past the largest int, 2147483648, so that the negated value can still reach the smallest
    // int exactly.
    constexpr long long limit = std::numeric_limits<int>::max() + 1LL;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') {
        // Capping at every digit keeps the sum small however many digits are typed: the largest
        // intermediate is 2147483648 * 10 + 9, which fits a long long.
        value = std::min(limit, value * 10 + (text.at(i).unicode() - u'0'));
        ++i;
    }
    if (i == digitsStart)
        return std::nullopt;
    const long long signedValue = negative ? -value : value;
    return int(
        std::clamp<long long>(signedValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QStringList SettingsViewModel::labelSizeNames() const
{
    QStringList names;
    for (const LabelSizePreset& preset : labelSizePresets())
        names.append(QString::fromUtf8(preset.label));
    return names;
}

namespace {
// Both heights are optional and compare as such, so a preset without a height matches only
// settings that store none. Gives -1 when no preset has the stored size.
int presetIndexOf(const PrinterSettings& printer)
{
    const auto& presets = labelSizePresets();
    for (int i = 0; i < int(presets.size()); ++i) {
        if (presets[i].width == printer.labelWidth && presets[i].height == printer.labelHeight)
            return i;
    }
    return -1;
}
} // namespace

// The mode flag keeps the fields open even while the typed size happens to equal a preset; without
// it they would close in the middle of typing.
bool SettingsViewModel::customSizeShown() const
{
    return m_customSizeMode || presetIndexOf(printerSettingsOf(settings())) < 0;
}

int SettingsViewModel::labelSizeIndex() const
{
    return customSizeShown() ? int(labelSizePresets().size()) : presetIndexOf(printerSettingsOf(settings()));
}

QString SettingsViewModel::labelWidthText() const
{
    return QString::number(printerSettingsOf(settings()).labelWidth);
}

QString SettingsViewModel::labelHeightText() const
{
    const std::optional<int> height = printerSettingsOf(settings()).labelHeight;
    return height ? QString::number(*height) : QString();
}

int SettingsViewModel::copies() const
{
    return printerSettingsOf(settings()).copies;
}

bool SettingsViewModel::blackAndWhite() const
{
    return printerSettingsOf(settings()).blackAndWhite;
}

bool SettingsViewModel::rotate() const
{
    return printerSettingsOf(settings()).rotate;
}

// An index equal to the number of presets is the custom entry. With four presets, 0 to 3 pick a
// preset, 4 opens the custom fields, and -1 or 5 is ignored.
void SettingsViewModel::chooseLabelSize(int index)
{
    const auto& presets = labelSizePresets();
    if (index == int(presets.size())) {
        // The custom entry only opens the fields; the size stays until one is typed.
        if (!m_customSizeMode) {
            m_customSizeMode = true;
            Q_EMIT labelSizeChanged();
        }
        return;
    }
    if (index < 0 || index > int(presets.size()))
        return;
    const LabelSizePreset& preset = presets[index];
    const bool modeChanges = m_customSizeMode;
    // Cleared before saving, so that whoever reads the index while the save is being signalled
    // already gets the preset.
    m_customSizeMode = false;
    savePrinterMembers({{"labelWidth", preset.width},
        {"labelHeight", preset.height ? Json(*preset.height) : Json(nullptr)}});
    // Leaving custom mode changes the index and hides the fields even if the stored size was this
    // preset already, so it is signalled apart from the save.
    if (modeChanges)
        Q_EMIT labelSizeChanged();
}

// A size below 1 mm is not taken (the field holds the text; the stored size stays).
void SettingsViewModel::editLabelWidth(const QString& text)
{
    const std::optional<int> width = leadingWholeNumber(text);
    if (width && *width < 1)
        return;
    savePrinterMembers({{"labelWidth", width.value_or(0)}});
}

void SettingsViewModel::editLabelHeight(const QString& text)
{
    const std::optional<int> height = leadingWholeNumber(text);
    if (height && *height < 1)
        return;
    // Text without digits stores null, meaning no height, which labelHeightText() shows as an
    // empty field.
    savePrinterMembers({{"labelHeight", height ? Json(*height) : Json(nullptr)}});
}

void SettingsViewModel::chooseCopies(int copies)
{
    // Out-of-range counts are dropped, not clamped: 0 or 6 leaves the stored number as it was.
    if (copies < 1 || copies > 5)
        return;
    savePrinterMembers({{"copies", copies}});
}

void SettingsViewModel::toggleBlackAndWhite()
{
    savePrinterMembers({{"blackAndWhite", !blackAndWhite()}});
}

void SettingsViewModel::toggleRotate()
{
    savePrinterMembers({{"rotate", !rotate()}});
}

bool SettingsViewModel::askBeforeReprint() const
{
    return m_uses && m_uses->store.askBeforeReprint();
}

void SettingsViewModel::toggleAskBeforeReprint()
{
    m_uses->store.setAskBeforeReprint(!askBeforeReprint());
}

} // namespace tessaly
