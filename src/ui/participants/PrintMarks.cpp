/*
 * Turns a print state with its stored time, count and printers into one translated line. The
 * static text functions take the language as an argument and keep no state; the members fill in
 * the translator's language and the present moment and pass the work on to them. A printed state
 * goes through printedMarkText(), which adds the printer and the count, while the other states
 * take their key from the print-state table. reprintQuestion() words its question from the same
 * record, with its time shortened the same way.
 */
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
    // Signal to signal: no finished text is kept here, so whoever shows one must ask for it again
    // when this fires.
    connect(&translator, &Translator::languageChanged, this, &PrintMarks::languageChanged);
}

QString PrintMarks::language() const
{
    // Before use(), and once the translator is destroyed (the QPointer is null then), the texts
    // are in English.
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

QString PrintMarks::printMark(int state, const QString& time, int count, const QString& printer) const
{
    return printMarkText(PrintState(state), time, count, language(), QDateTime::currentDateTime(), printer);
}

QVariantMap PrintMarks::look(int state) const
{
    const PrintStateRule& rule = printStateRule(PrintState(state));
    return {{QStringLiteral("icon"), QString::fromLatin1(rule.icon)},
        {QStringLiteral("tone"), QString::fromLatin1(rule.tone)}, {QStringLiteral("retry"), rule.offersRetry}};
}

QString PrintMarks::printMarkText(PrintState state, const QString& time, int count, const QString& language,
    const QDateTime& now, const QString& printer)
{
    // The Printed state itself tells of at least one print: a count of 0 is raised to 1, since
    // printedMarkText() returns an empty text for 0.
    if (state == PrintState::Printed)
        return printedMarkText(time, std::max(count, 1), language, now, printer);
    const char* key = printStateRule(state).textKey;
    if (!key)
        return {};
    return translate(QString::fromLatin1(key), language,
        {{QStringLiteral("time"), shortTimeText(time, language, now)}});
}

QString PrintMarks::printersOf(const PrintSummary& summary)
{
    QStringList printers;
    for (const std::string& printer : summary.lastPrinterNames)
        printers.append(toQt(printer));
    return printers.join(QStringLiteral(", "));
}

QString PrintMarks::timeText(const QString& isoTime) const
{
    return isoTime.isEmpty() ? QString() : shortTimeText(isoTime, language(), QDateTime::currentDateTime());
}

QString PrintMarks::shortTimeText(const QString& isoTime, const QString& language, const QDateTime& now)
{
    const QDateTime at = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    // A text that doesn't parse as an ISO date, the empty one included, comes back unchanged.
    if (!at.isValid())
        return isoTime;
    const QDateTime local = at.toLocalTime();
    const QLocale locale(language);
    // Both days are compared in local time. At UTC+2, a print at 23:30 UTC and a `now` of 00:10
    // UTC the next day are 01:30 and 02:10 of one local day, so the time stands alone.
    if (local.date() == now.toLocalTime().date())
        return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local, QLocale::ShortFormat);
}

QString PrintMarks::printedMarkText(const QString& lastPrintedAt, int count, const QString& language,
    const QDateTime& now, const QString& printer)
{
    if (count <= 0)
        return {};
    const QString time = shortTimeText(lastPrintedAt, language, now);
    // A missing time is tested first, so a printer is then not named either.
    QString mark = lastPrintedAt.isEmpty() ? translate(QStringLiteral("printHistory.printed"), language)
        : printer.isEmpty()
        ? translate(QStringLiteral("printHistory.printedAt"), language, {{QStringLiteral("time"), time}})
        : translate(QStringLiteral("printHistory.printedOn"), language,
            {{QStringLiteral("time"), time}, {QStringLiteral("printer"), printer}});
    // A count of 1 adds nothing; a count of 3 adds a space and the count's own text.
    if (count > 1)
        mark += QLatin1Char(' ')
            + translate(
                QStringLiteral("printHistory.printCount"), language, {{QStringLiteral("count"), count}});
    return mark;
}

QString PrintMarks::markOf(const PrintSummary* summary, bool printing) const
{
    const PrintState state = shownPrintStateOf(summary, printing);
    // While printing without a summary, time, count and printers go in empty, so the text rests on
    // the state alone.
    return summary || printing ? printMarkText(state, summary ? markTimeOf(*summary) : QString(),
               summary ? summary->count : 0, language(), QDateTime::currentDateTime(),
               summary ? printersOf(*summary) : QString())
                               : QString();
}

QString PrintMarks::reprintQuestion(const Json& participant, const PrintSummary& last) const
{
    const QString name = scan::fullName(participant);
    const PrintState state = printStateOf(&last);
    const QString time
        = shortTimeText(markTimeOf(last), language(), QDateTime::currentDateTime());
    // These two states are answered before lastMethod is looked at; the questions after them serve
    // the remaining states.
    if (state == PrintState::OpenedAsPdf)
        return text(QStringLiteral("printHistory.reprintMessageOpened"), {{QStringLiteral("time"), time}});
    if (state == PrintState::Sending)
        return text(QStringLiteral("printHistory.reprintMessageUnknown"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    // Only "qz" gets the question that names the printers; another method gets one without them.
    if (last.lastMethod != "qz")
        return text(QStringLiteral("printHistory.reprintMessageViewer"),
            {{QStringLiteral("name"), name}, {QStringLiteral("time"), time}});
    return text(QStringLiteral("printHistory.reprintMessage"),
        {{QStringLiteral("name"), name}, {QStringLiteral("time"), time},
            {QStringLiteral("printer"), printersOf(last)}});
}

} // namespace tessaly
