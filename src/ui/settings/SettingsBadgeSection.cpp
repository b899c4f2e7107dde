// The badge section of the settings screen: template, elements, date format.
#include "SettingsViewModel.h"

#include "badge/BadgeFormat.h"
#include "badge/BadgePreview.h"
#include "host/Config.h"
#include "host/Json.h"
#include "state/BadgeSettings.h"

namespace tessaly {

namespace {

// Builds the lists from which the settings screen offers badge templates, elements and date
// formats, and writes the user's choices back. The current choice is read through settings() at
// each call, so nothing is cached here. Choosing a template or date format changes one member of a
// copy and passes the whole to save(), while an element goes through saveConfigMember(). A choice
// that is not in the catalogue, the table or the options saves nothing.
struct ElementToggle {
    const char* key;
    const char* labelKey;
};

// The Elements section, in its order.
constexpr ElementToggle kElementToggles[] = {
    {"showProfilePicture", "config.showProfilePicture"},
    {"showPosition", "config.showPosition"},
    {"showCompanyName", "config.showCompanyName"},
    {"showCompanyLogo", "config.showCompanyLogo"},
    {"showCompanyType", "config.showCompanyType"},
    {"showEmail", "config.showEmail"},
    {"showEventLogo", "config.showEventLogo"},
    {"showEventName", "config.showEventName"},
    {"showEventDate", "config.showEventDate"},
    {"showQrCode", "config.showQrCode"},
};

} // namespace

QVariantList SettingsViewModel::templates() const
{
    QVariantList list;
    for (const badge::BadgeTemplateInfo& info : badge::badgeTemplateCatalogue()) {
        list.append(QVariantMap {{QStringLiteral("id"), info.id}, {QStringLiteral("name"), info.name},
            {QStringLiteral("description"), info.description}});
    }
    return list;
}

QString SettingsViewModel::templateId() const
{
    return toQt(templateIdOf(settings()));
}

// The checked state comes from badgeElementShown() on one copy of the settings, so all rows
// describe the same state.
QVariantList SettingsViewModel::elements() const
{
    const Json current = settings();
    QVariantList list;
    for (const ElementToggle& toggle : kElementToggles) {
        list.append(QVariantMap {{QStringLiteral("key"), QString::fromLatin1(toggle.key)},
            {QStringLiteral("labelKey"), QString::fromLatin1(toggle.labelKey)},
            {QStringLiteral("checked"), badgeElementShown(current, toggle.key)}});
    }
    return list;
}

// Same rows and order as elements(), but without the checked state, so the result does not depend
// on the settings.
QVariantList SettingsViewModel::elementToggles() const
{
    QVariantList list;
    for (const ElementToggle& toggle : kElementToggles) {
        list.append(QVariantMap {{QStringLiteral("key"), QString::fromLatin1(toggle.key)},
            {QStringLiteral("labelKey"), QString::fromLatin1(toggle.labelKey)}});
    }
    return list;
}

QVariantList SettingsViewModel::dateFormats() const
{
    QVariantList list;
    for (const badge::DateFormatOption& option : badge::dateFormatOptions())
        list.append(
            QVariantMap {{QStringLiteral("value"), option.value}, {QStringLiteral("label"), option.label}});
    return list;
}

// The result is a position in dateFormats(), which lists the same options in the same order; -1
// means the stored format matches none of them.
int SettingsViewModel::dateFormatIndex() const
{
    const QString current = toQt(dateFormatOf(settings()));
    const auto& options = badge::dateFormatOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].value == current)
            return i;
    }
    return -1;
}

void SettingsViewModel::chooseTemplate(const QString& id)
{
    for (const badge::BadgeTemplateInfo& info : badge::badgeTemplateCatalogue()) {
        if (info.id == id) {
            Json next = settings();
            // Settings that are not an object are replaced by an empty one, so the member can be
            // set by key.
            if (!next.is_object())
                next = Json::object();
            next["templateId"] = toStd(id);
            save(std::move(next));
            return;
        }
    }
}

void SettingsViewModel::toggleElement(const QString& key)
{
    for (const ElementToggle& toggle : kElementToggles) {
        if (key == QLatin1String(toggle.key)) {
            // Inverts what badgeElementShown() reports rather than a raw member, so the result is
            // the opposite of the checked state elements() gives.
            saveConfigMember(toggle.key, !badgeElementShown(settings(), toggle.key));
            return;
        }
    }
}

void SettingsViewModel::chooseDateFormat(int index)
{
    const auto& options = badge::dateFormatOptions();
    // With three options, 0 to 2 pass; -1, the no-match result of dateFormatIndex(), is dropped
    // here.
    if (index < 0 || index >= options.size())
        return;
    Json next = settings();
    if (!next.is_object())
        next = Json::object();
    // Stores the option's value, not its index, because dateFormatIndex() finds the choice again
    // by value.
    next["dateFormat"] = toStd(options[index].value);
    save(std::move(next));
}

} // namespace tessaly
