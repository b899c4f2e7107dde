// The participant list's texts: the card's name, initials and detail line, and the folded
// search keys.

#include "ParticipantListModel.h"

#include <QRegularExpression>

namespace tessaly {

namespace {

// A text member; nullptr when it is missing or not a text.
const std::string* textMember(const Json& record, const char* key)
{
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

const std::string* companyNameMember(const Json& participant)
{
    if (!participant.is_object())
        return nullptr;
    const auto it = participant.find("company");
    return it == participant.end() ? nullptr : textMember(*it, "name");
}

QString textOrEmpty(const std::string* text)
{
    return text ? QString::fromStdString(*text) : QString();
}

QString textOf(const Json& record, const char* key)
{
    return textOrEmpty(textMember(record, key));
}

QString companyName(const Json& participant)
{
    return textOrEmpty(companyNameMember(participant));
}

// The first character of a text: one code point, so a letter outside the basic plane stays whole.
QString firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return text.left(2);
    return text.left(1);
}

} // namespace

bool ParticipantListModel::Keys::contains(const QString& needle) const
{
    for (int i = 0; i < count; ++i) {
        if (members[i].contains(needle))
            return true;
    }
    return false;
}

bool ParticipantListModel::Keys::containsAll(const QStringList& words) const
{
    for (const QString& word : words) {
        if (!contains(word))
            return false;
    }
    return true;
}

QString ParticipantListModel::fold(const QString& text)
{
    const QString lower = text.toLower();
    bool plain = true;
    for (const QChar c : lower) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return lower;
    // Decomposed, "ü" is "u" and a combining diaeresis: the marks go, the letters stay.
    const QString decomposed = lower.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.normalized(QString::NormalizationForm_C);
}

QStringList ParticipantListModel::searchWords(const QString& search)
{
    QStringList words;
    for (const QString& word : search.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words.append(fold(word));
    return words;
}

ParticipantListModel::Keys ParticipantListModel::keysOf(const Json& participant)
{
    Keys keys;
    // Absent members are not kept, so they match nothing, not even an empty text.
    for (const std::string* member :
        {textMember(participant, "firstName"), textMember(participant, "lastName"),
            textMember(participant, "email"), companyNameMember(participant)}) {
        if (member)
            keys.members[keys.count++] = fold(QString::fromStdString(*member));
    }
    return keys;
}

bool ParticipantListModel::matches(const Json& participant, const QString& search)
{
    return keysOf(participant).containsAll(searchWords(search));
}

QString ParticipantListModel::fullName(const Json& participant)
{
    const QString first = textOf(participant, "firstName");
    const QString last = textOf(participant, "lastName");
    return (first + QLatin1Char(' ') + last).trimmed();
}

QString ParticipantListModel::initials(const Json& participant)
{
    return firstCharacter(textOf(participant, "firstName")) + firstCharacter(textOf(participant, "lastName"));
}

QString ParticipantListModel::detailLine(const Json& participant)
{
    const QString position = textOf(participant, "position");
    const QString company = companyName(participant);
    // The bullet only between the two: never one left hanging.
    if (position.isEmpty() || company.isEmpty())
        return position + company;
    return position + QStringLiteral(" \u2022 ") + company;
}

} // namespace tessaly
