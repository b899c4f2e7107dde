#pragma once

#include "host/Json.h"

#include <map>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class AppStore;
class PrintDesk;
struct PrintJob;

// The manual badge dialog: a badge for a name typed in, printed through the desk for the
// screen's event. `printDone` tells the dialog that started a print when it has ended.
class ManualBadgeViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)

public:
    struct Uses {
        PrintDesk& desk;
        const AppStore& store;
    };

    explicit ManualBadgeViewModel(QObject* parent = nullptr);
    void use(Uses uses);
    // The event the badges are for, and the platform's theme (null when none is known).
    void setEvent(Json event, Json theme);

    bool printing() const { return !m_jobs.empty() || m_pending > 0; }
    // A badge for what was typed; `printDone` with the number returned here when it has ended.
    // 0: nothing to print (neither name).
    Q_INVOKABLE int print(const QString& firstName, const QString& lastName, const QString& position,
        const QString& organization);

    // The participant of a manual badge, made at `now`.
    static Json participantOf(const QString& firstName, const QString& lastName, const QString& position,
        const QString& organization, const QDateTime& now = QDateTime::currentDateTimeUtc());

Q_SIGNALS:
    void printingChanged();
    void printDone(int printId);

private:
    QCoro::Task<void> ask(Json participant, int printId);
    void onJobChanged(const PrintJob& job);

    std::optional<Uses> m_uses;
    Json m_event;
    Json m_theme;
    int m_lastPrint = 0;
    std::map<int, int> m_jobs; // the desk's jobs not yet ended, to their print number
    int m_pending = 0; // prints whose request the desk has not answered yet
};

} // namespace tessaly
