#pragma once

#include "desk/ScanPrinter.h"
#include "state/PrintRecord.h"

#include <functional>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>
#include <vector>

namespace tessaly {

class Translator;

// The participants screen's offer of the tickets scanned since the application stopped with
// Auto-Print on, as the scan printer keeps it (tickets scanned while it is shown join it): print
// them all, pick some from a list, or skip. Nothing prints before one of those is chosen. Texts
// follow the language.
class MissedScans : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // "Auto-Print was on when Tessaly stopped. 12 tickets were scanned since 10:41."
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString printLabel READ printLabel NOTIFY changed) // "Print 12 badges"
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY changed)
    // One {name, time, printed, mark} per scan, oldest first: `printed`, whether the person's
    // badge counts as printed (the list leaves them unticked); `mark`, their print state's words
    // ("Printed 2:37 PM"), empty without one.
    Q_PROPERTY(QVariantList scans READ scans NOTIFY changed)

public:
    // The print summary of a participant (by id) at the screen's event; null when none.
    using SummaryOf = std::function<const PrintSummary*(const Json& participantId)>;
    struct Uses {
        ScanPrinter& printer;
        Translator& translator;
        SummaryOf summaryOf; // empty: nobody counts as printed
    };

    explicit MissedScans(QObject* parent = nullptr);
    // Shows the printer's offer from now on.
    void use(Uses uses);
    // Tests fix the day that decides whether times show their date.
    void setNow(QDateTime now) { m_now = std::move(now); }

    // Shows the offer (replacing one shown); the printer's offer comes here as it grows.
    void offer(std::vector<ScanPrinter::MissedScan> scans, const QString& since);

    bool offered() const { return !m_scans.empty(); }
    int count() const { return int(m_scans.size()); }
    QString message() const;
    QString printLabel() const;
    QString listTitle() const;
    QVariantList scans() const;

    // Prints every offered scan.
    Q_INVOKABLE void printAll();
    // Prints the offered scans at `rows` (indexes into `scans`).
    Q_INVOKABLE void printRows(const QVariantList& rows);
    // Prints nothing; not offered again.
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void changed();

private:
    QString language() const;
    QString timeText(const QString& at) const;
    // Takes the offer off the screen, then hands the answer to the printer.
    template <typename Answer> void answer(Answer&& respond);

    QPointer<ScanPrinter> m_printer;
    QPointer<Translator> m_translator;
    SummaryOf m_summaryOf;
    std::vector<ScanPrinter::MissedScan> m_scans;
    QString m_since;
    QDateTime m_now;
};

} // namespace tessaly
