#pragma once

#include "desk/PrintJob.h"

#include <optional>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class PrintMarks;

// "Print again?": a print the desk asked about first, waiting for the answer. A new question
// replaces one not yet answered.
class ReprintQuestion : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool asked READ asked NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit ReprintQuestion(QObject* parent = nullptr);
    // The question's text follows `marks`' language.
    void use(PrintMarks& marks);

    void ask(PrintRequest request, PrintSummary last);
    bool asked() const { return m_pending.has_value(); }
    QString message() const;

    // Confirmed: the same request goes to the desk again (confirmed()).
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void confirmed(const tessaly::PrintRequest& request);

private:
    struct Pending {
        PrintRequest request;
        PrintSummary last;
    };
    QPointer<PrintMarks> m_marks;
    std::optional<Pending> m_pending;
};

} // namespace tessaly
