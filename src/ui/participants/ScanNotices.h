#pragma once

#include "desk/ScanPrinter.h"

#include <optional>
#include <QObject>

namespace tessaly {

class AppShell;

// The scan printer's notices as the participants screen's toasts: a scan's print ("Printing
// badge for …", "… again", "already printing") and a ticket of nobody in the list.
class ScanNotices : public QObject {
    Q_OBJECT

public:
    struct Uses {
        ScanPrinter& printer;
        AppShell& shell;
    };

    explicit ScanNotices(QObject* parent = nullptr);
    void use(Uses uses);

private:
    void printAnswered(const QString& name, ScanPrinter::Answer answer);
    void noParticipant(const Json& ticketId);

    std::optional<Uses> m_uses;
};

} // namespace tessaly
