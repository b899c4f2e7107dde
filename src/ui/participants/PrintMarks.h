#pragma once

#include "host/Json.h"
#include "state/PrintHistory.h"
#include "ui/i18n/Translate.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class Translator;

// The print history's texts on the participants screen, in the current language: a card's mark
// ("Printed 3:01 AM ×2", "Opened as PDF 3:01 AM") and the question before a badge is printed
// again.
class PrintMarks : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PrintMarks(QObject* parent = nullptr);
    void use(Translator& translator);

    QString language() const;

    // "Printed {time}", with " ×N" after it when printed more than once; empty without a print.
    // The time is local, in `language`'s format: the time alone on the day of `now`.
    Q_INVOKABLE QString printedMark(const QString& lastPrintedAt, int count) const;
    static QString printedMarkText(const QString& lastPrintedAt, int count, const QString& language,
        const QDateTime& now = QDateTime::currentDateTime());
    // The mark of a PrintState (the list's "printState" role) at `time`: "Printed {time}" (×N),
    // "Opened as PDF {time}"; empty for none.
    Q_INVOKABLE QString printMark(int state, const QString& time, int count) const;
    static QString printMarkText(PrintState state, const QString& time, int count, const QString& language,
        const QDateTime& now = QDateTime::currentDateTime());
    // A stored time, local, in `language`'s short form: the time alone on the day of `now`.
    static QString shortTimeText(const QString& isoTime, const QString& language, const QDateTime& now);
    // The mark of `summary` (none: empty).
    QString markOf(const PrintSummary* summary) const;
    // "Print again?" for `participant`, printed (or opened, or sent) before as `last` says.
    QString reprintQuestion(const Json& participant, const PrintSummary& last) const;

Q_SIGNALS:
    void languageChanged();

private:
    QString text(const QString& key, const TranslationValues& values = {}) const;

    QPointer<Translator> m_translator;
};

} // namespace tessaly
