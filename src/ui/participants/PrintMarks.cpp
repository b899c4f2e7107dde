#include "PrintMarks.h"

#include "desk/ScanTickets.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <QLocale>

namespace tessaly {

PrintMarks::PrintMarks(QObject* parent)
    : QObject(parent)
{
}

void PrintMarks::use(Translator& translator)
{
    m_translator = &translator;
    connect(&translator, &Translator::languageChanged, this, &PrintMarks::languageChanged);
}

QString PrintMarks::language() const
{
    return m_translator ? m_translator->language() : QStringLiteral("en");
}

QString PrintMarks::text(const QString& key, const TranslationValues& values) const
{
    return translate(key, language(), values);
}

QString PrintMarks::printedMark(const QString& lastPrintedAt, int count) const
{
    return printedMarkText(lastPrintedAt, count, language());
}

QString PrintMarks::printMark(int state, const QString& time, int count) const
{
    return printMarkText(PrintState(state), time, count, language());
}

QString PrintMarks::printMarkText(
    PrintState state, const QString& time, int count, const QString& language, const QDateTime& now)
{
    switch (state) {
    case PrintState::Printed:
        return printedMarkText(time, std::max(count, 1), language, now);
    case PrintState::OpenedAsPdf:
    case PrintState::Sending:
        return translate(QString::fromLatin1(PrintHistory::ruleOf(state).markKey), language,
            {{QStringLiteral("time"), shortTimeText(time, language, now)}});
    case PrintState::None:
        break;
    }
    return {};
}

QString PrintMarks::shortTimeText(const QString& isoTime, const QString& language, const QDateTime& now)
{
    const QDateTime at = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!at.isValid())
        return isoTime;
    const QDateTime local = at.toLocalTime();
    const QLocale locale(language);
    if (local.date() == now.toLocalTime().date())
        return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local, QLocale::ShortFormat);
}

QString PrintMarks::printedMarkText(
    const QString& lastPrintedAt, int count, const QString& language, const QDateTime& now)
{
    if (count <= 0)
        return {};
    QString mark = lastPrintedAt.isEmpty()
        ? translate(QStringLiteral("printHistory.printed"), language)
        : translate(QStringLiteral("printHistory.printedAt"), language,
            {{QStringLiteral("time"), shortTimeText(lastPrintedAt, language, now)}});
    if (count > 1)
        mark += QLatin1Char(' ')
            + translate(
                QStringLiteral("printHistory.printCount"), language, {{QStringLiteral("count"), count}});
    return mark;
}

QString PrintMarks::markOf(const PrintSummary* summary) const
{
    return summary ? printMarkText(
               PrintHistory::stateOf(summary), PrintHistory::markTimeOf(*summary), summary->count, language())
                   : QString();
}

QString PrintMarks::reprintQuestion(const Json& participant, const PrintSummary& last) const
{
    const QString name = scan::fullName(participant);
    const PrintState state = PrintHistory::stateOf(&last);
    const QString time
        = shortTimeText(PrintHistory::markTimeOf(last), language(), QDateTime::currentDateTime());
    if (state == PrintState::OpenedAsPdf)
        return text(QStringLiteral("printHistory.reprintMessageOpened"), {{QStringLiteral("time"), time}});
    if (state == PrintState::Sending)
        return text(QStringLiteral("printHistory.reprintMessageUnknown"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    if (last.lastMethod != "qz")
        return text(QStringLiteral("printHistory.reprintMessageViewer"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    QStringList printers;
    for (const std::string& printer : last.lastPrinterNames)
        printers.append(toQt(printer));
    return text(QStringLiteral("printHistory.reprintMessage"),
        {{QStringLiteral("name"), name}, {QStringLiteral("time"), time},
            {QStringLiteral("printer"), printers.join(QStringLiteral(", "))}});
}

} // namespace tessaly
