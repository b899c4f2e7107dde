#pragma once

#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class AppStore;
class QzTrayClient;

// The wizard's printer step: the printers the print service reports, a selection in the order
// ticked (starting from the stored one), and saving it as the badge settings' printer list.
// A lone detected printer is selected at once when nothing was selected before.
class PrinterSetupStep : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QStringList detectedPrinters READ detectedPrinters NOTIFY printersChanged)
    // The detected printers' resolutions as they report them: name -> dpi, for those reporting one.
    Q_PROPERTY(QVariantMap printerDpis READ printerDpis NOTIFY printersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY printersChanged)
    Q_PROPERTY(QStringList selection READ selection NOTIFY selectionChanged)
    // Disabled while printers were detected and none is selected.
    Q_PROPERTY(bool finishEnabled READ finishEnabled NOTIFY selectionChanged)

public:
    explicit PrinterSetupStep(QObject* parent = nullptr);

    struct Uses {
        AppStore& store;
        QzTrayClient& qzTray;
    };
    // Takes the stored selection from the store. Tests hand them in; QML instances take the
    // engine's at completion.
    void use(Uses uses);

    const QStringList& detectedPrinters() const { return m_detected; }
    const QVariantMap& printerDpis() const { return m_printerDpis; }
    bool loading() const { return m_loading; }
    const QStringList& selection() const { return m_selection; }
    bool finishEnabled() const;

    Q_INVOKABLE void toggle(const QString& name);
    Q_INVOKABLE void retry();
    // Stores the selection as the printer list (every other member unchanged), then done().
    Q_INVOKABLE void saveAndFinish();
    // done() without saving anything.
    Q_INVOKABLE void skip();

    QCoro::Task<void> loadPrinters();

    void classBegin() override { }
    // Loads the printers at once.
    void componentComplete() override;

Q_SIGNALS:
    void printersChanged();
    void selectionChanged();
    // The step is over (finished or skipped).
    void done();

private:
    std::optional<Uses> m_uses; // none before a QML instance's completion
    QStringList m_detected;
    QVariantMap m_printerDpis;
    bool m_loading = true;
    QStringList m_selection;
    quint64 m_loadGeneration = 0;
};

} // namespace tessaly
