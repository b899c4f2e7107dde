/*
 * Holds at most one print request, with the record of the earlier print, until it is answered.
 * message() words the question anew on each read, confirm() hands the request on and cancel()
 * drops it.
 */
#include "ReprintQuestion.h"

#include "PrintMarks.h"

namespace tessaly {

ReprintQuestion::ReprintQuestion(QObject* parent)
    : QObject(parent)
{
}

void ReprintQuestion::use(PrintMarks& marks)
{
    m_marks = &marks;
    connect(&marks, &PrintMarks::languageChanged, this, &ReprintQuestion::changed);
}

void ReprintQuestion::ask(PrintRequest request, PrintSummary last)
{
    m_pending = Pending {std::move(request), std::move(last)};
    Q_EMIT changed();
}

QString ReprintQuestion::message() const
{
    return m_pending && m_marks ? m_marks->reprintQuestion(m_pending->request.participant, m_pending->last)
                                : QString();
}

void ReprintQuestion::confirm()
{
    if (!m_pending)
        return;
    // Taken out and cleared before the signals go out: a slot that calls ask() in answer keeps its
    // new question.
    PrintRequest request = std::move(m_pending->request);
    m_pending.reset();
    Q_EMIT changed();
    Q_EMIT confirmed(request);
}

void ReprintQuestion::cancel()
{
    if (!m_pending)
        return;
    m_pending.reset();
    Q_EMIT changed();
}

} // namespace tessaly
