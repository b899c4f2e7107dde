/*
 * Keeps a printer choice in memory while detection runs asynchronously. use() binds the services
 * and copies the stored names into m_selection; componentComplete() calls it with the
 * application's services if nobody has, then starts loadPrinters(). That coroutine fills the
 * detected lists after its wait, and finishEnabled() weighs them against the selection. toggle()
 * changes only m_selection; saveAndFinish() writes it to the store. Loading and saving dereference
 * m_uses, so use() has to come first.
 */
#include "PrinterSetupStep.h"

#include "state/AppStore.h"
#include "ui/common/PrinterDetection.h"
#include "ui/shell/AppServices.h"

#include <QPointer>

namespace tessaly {

PrinterSetupStep::PrinterSetupStep(QObject* parent)
    : QObject(parent)
{
}

void PrinterSetupStep::use(Uses uses)
{
    // Uses holds references and so can't be assigned; emplace() builds it anew, also over an
    // earlier one.
    m_uses.emplace(uses);
    m_selection.clear();
    for (const std::string& name : printerSettingsOf(uses.store.badgeSettings()).printerNames)
        m_selection.append(toQt(name));
    Q_EMIT selectionChanged();
}

void PrinterSetupStep::componentComplete()
{
    if (!m_uses) {
        const AppServices& services = AppServices::required(this);
        use({AppServices::need(services.store), AppServices::need(services.qzTray)});
    }
    loadPrinters();
}

bool PrinterSetupStep::finishEnabled() const
{
    return m_detected.isEmpty() || !m_selection.isEmpty();
}

void PrinterSetupStep::toggle(const QString& name)
{
    if (m_selection.contains(name))
        m_selection.removeAll(name);
    else
        m_selection.append(name);
    Q_EMIT selectionChanged();
}

void PrinterSetupStep::retry()
{
    if (!m_loading)
        loadPrinters();
}

QCoro::Task<void> PrinterSetupStep::loadPrinters()
{
    QPointer<PrinterSetupStep> self(this);
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    Q_EMIT printersChanged();
    QCoro::Task<DetectedPrinters> detecting = detectPrinters(m_uses->qzTray);
    DetectedPrinters detected = co_await detecting;
    // The step may have been destroyed during the wait, so self is tested before any member is
    // read. A differing generation means a later load has started, and its result counts instead.
    if (!self || generation != m_loadGeneration)
        co_return;
    m_detected = std::move(detected.names);
    m_printerDpis = std::move(detected.dpis);
    if (m_selection.isEmpty() && m_detected.size() == 1) {
        m_selection.append(m_detected.first());
        Q_EMIT selectionChanged();
    }
    m_loading = false;
    Q_EMIT printersChanged();
    Q_EMIT selectionChanged(); // finishEnabled follows the detected printers too
}

void PrinterSetupStep::saveAndFinish()
{
    if (!finishEnabled())
        return;
    AppStore& store = m_uses->store;
    Json next = store.badgeSettings();
    if (!next.is_object())
        next = Json::object();
    Json printer = next.contains("printer") && next["printer"].is_object() ? next["printer"] : Json::object();
    Json names = Json::array();
    for (const QString& name : m_selection)
        names.push_back(toStd(name));
    printer["printerNames"] = std::move(names);
    next["printer"] = std::move(printer);
    store.setBadgeSettings(std::move(next));
    Q_EMIT done();
}

void PrinterSetupStep::skip()
{
    Q_EMIT done();
}

} // namespace tessaly
