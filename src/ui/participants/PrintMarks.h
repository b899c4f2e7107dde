#pragma once

#include "host/Json.h"
#include "state/PrintHistory.h"
#include "ui/i18n/Translate.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class Translator;

// The print history's texts on the participants screen, in the current language: a card's state
// line ("Printed 3:01 AM · Desk 2 ×2", "Opened as PDF 3:01 AM", with its icon and colour from the
// print-state table) and the question before a badge is printed again.
class PrintMarks : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PrintMarks(QObject* parent = nullptr);
    void use(Translator& translator);

    QString language() const;

    // "Printed {time}", with " ×N" after it when printed more than once; empty without a print.
    // The time is local, in `language`'s format: the time alone on the day of `now`. With
    // `printer`: "Printed {time} · {printer}".
    Q_INVOKABLE QString printedMark(const QString& lastPrintedAt, int count) const;
    static QString printedMarkText(const QString& lastPrintedAt, int count, const QString& language,
        const QDateTime& now = QDateTime::currentDateTime(), const QString& printer = {});
    // The words of a PrintState (the list's "printState" role), as its row of the table says:
    // "Printed {time} · {printer}" (×N), "Printing…", "Failed", "Opened as PDF {time}", "Sent —
    // outcome unknown"; empty for none.
    Q_INVOKABLE QString printMark(int state, const QString& time, int count, const QString& printer = {}) const;
    static QString printMarkText(PrintState state, const QString& time, int count, const QString& language,
        const QDateTime& now = QDateTime::currentDateTime(), const QString& printer = {});
    // How a PrintState's row looks: "icon" (an interface icon), "tone" (a Theme colour) and
    // "retry" (the line offers to print again).
    Q_INVOKABLE QVariantMap look(int state) const;
    // The printers that took `summary`'s last badge, as a mark names them.
    static QString printersOf(const PrintSummary& summary);
    // A stored time, local, in the language's short form: the time alone today.
    Q_INVOKABLE QString timeText(const QString& isoTime) const;
    // A stored time, local, in `language`'s short form: the time alone on the day of `now`.
    static QString shortTimeText(const QString& isoTime, const QString& language, const QDateTime& now);
    // The mark of `summary` (none: empty), "Printing…" while `printing`.
    QString markOf(const PrintSummary* summary, bool printing = false) const;
    // "Print again?" for `participant`, printed (or opened, or sent) before as `last` says.
    QString reprintQuestion(const Json& participant, const PrintSummary& last) const;

Q_SIGNALS:
    void languageChanged();

private:
    QString text(const QString& key, const TranslationValues& values = {}) const;

    QPointer<Translator> m_translator;
};

} // namespace tessaly
