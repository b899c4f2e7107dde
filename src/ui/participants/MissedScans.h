#pragma once

#include "ScanWatcher.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace tessaly {

class Translator;

// The participants screen's offer of the tickets scanned since the application stopped with
// Auto-Print on (found by the scan watcher; tickets scanned while it is shown join it): print them
// all, pick some from a list, or skip. Nothing prints before one of those is chosen. Texts follow
// the language.
class MissedScans : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // "Auto-Print was on when Tessaly stopped. 12 tickets were scanned since 10:41."
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString printLabel READ printLabel NOTIFY changed) // "Print 12 badges"
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY changed)
    // One {name, time} per scan, oldest first.
    Q_PROPERTY(QVariantList scans READ scans NOTIFY changed)

public:
    explicit MissedScans(QObject* parent = nullptr);

    void setWatcher(ScanWatcher* watcher) { m_watcher = watcher; }
    void setTranslator(Translator* translator);
    // Tests fix the day that decides whether times show their date.
    void setNow(QDateTime now) { m_now = std::move(now); }

    // Shows the offer (replacing one shown); the watcher calls it again as tickets join.
    void offer(std::vector<ScanWatcher::MissedScan> scans, const QString& since);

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
    void answer(const std::vector<size_t>& rows);

    QPointer<ScanWatcher> m_watcher;
    QPointer<Translator> m_translator;
    std::vector<ScanWatcher::MissedScan> m_scans;
    QString m_since;
    QDateTime m_now;
};

} // namespace tessaly
