#pragma once

#include "host/Json.h"

#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

namespace tessaly {

class AppStore;
class CacheDatabase;
class HostCommands;
class PlatformClient;
class QzTrayClient;
struct Config;

// The leading whole number of a typed text: leading blanks skipped, an optional sign, then the
// decimal digits up to the first other character ("12.5" gives 12); nullopt without digits.
// Numbers beyond the int range are clamped.
std::optional<int> leadingWholeNumber(const QString& text);

// The settings screen: badge template, elements, date format and the printer set-up, each
// change saved at once as a new badge settings record in which only that member differs; the
// print service's state and printers; the certificate, the wizard and the help page; the theme
// that colours the sample badge.
class SettingsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // Template: [{id, name, description}] and the chosen id.
    Q_PROPERTY(QVariantList templates READ templates CONSTANT)
    Q_PROPERTY(QString templateId READ templateId NOTIFY badgeSettingsChanged)
    // Elements: [{key, labelKey, checked}] in the screen's order; the same without "checked" as
    // a list that never changes (delegates over it keep their focus while ticked).
    Q_PROPERTY(QVariantList elements READ elements NOTIFY badgeSettingsChanged)
    Q_PROPERTY(QVariantList elementToggles READ elementToggles CONSTANT)
    // Date formats: [{value, label}] and the index of the chosen one (-1: none of them).
    Q_PROPERTY(QVariantList dateFormats READ dateFormats CONSTANT)
    Q_PROPERTY(int dateFormatIndex READ dateFormatIndex NOTIFY badgeSettingsChanged)

    // The print service after the last check.
    Q_PROPERTY(bool checking READ checking NOTIFY printServiceChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY printServiceChanged)
    Q_PROPERTY(QStringList detectedPrinters READ detectedPrinters NOTIFY printServiceChanged)
    // The detected printers' resolutions as they report them: name -> dpi, for those reporting one.
    Q_PROPERTY(QVariantMap printerDpis READ printerDpis NOTIFY printServiceChanged)

    // The printer list: [{name, selected, orphan}], detected printers first, then orphans.
    Q_PROPERTY(QVariantList printerRows READ printerRows NOTIFY printersChanged)
    Q_PROPERTY(QStringList selectedPrinters READ selectedPrinters NOTIFY printersChanged)
    Q_PROPERTY(QStringList orphanPrinters READ orphanPrinters NOTIFY printersChanged)
    Q_PROPERTY(bool noPrintersNoteShown READ noPrintersNoteShown NOTIFY printersChanged)
    Q_PROPERTY(bool noPrinterSelectedNoteShown READ noPrinterSelectedNoteShown NOTIFY printersChanged)
    Q_PROPERTY(bool strategyShown READ strategyShown NOTIFY printersChanged)
    // Strategies: [{value, titleKey, descKey}] and the chosen value.
    Q_PROPERTY(QVariantList strategyOptions READ strategyOptions CONSTANT)
    Q_PROPERTY(QString printerStrategy READ printerStrategy NOTIFY badgeSettingsChanged)

    // Label size: the preset names; the drop-down's index (the presets' count stands for the
    // custom entry); whether the custom fields show and what they start with.
    Q_PROPERTY(QStringList labelSizeNames READ labelSizeNames CONSTANT)
    Q_PROPERTY(int labelSizeIndex READ labelSizeIndex NOTIFY labelSizeChanged)
    Q_PROPERTY(bool customSizeShown READ customSizeShown NOTIFY labelSizeChanged)
    Q_PROPERTY(QString labelWidthText READ labelWidthText NOTIFY labelSizeChanged)
    Q_PROPERTY(QString labelHeightText READ labelHeightText NOTIFY labelSizeChanged)

    Q_PROPERTY(int copies READ copies NOTIFY badgeSettingsChanged)
    Q_PROPERTY(bool blackAndWhite READ blackAndWhite NOTIFY badgeSettingsChanged)
    Q_PROPERTY(bool rotate READ rotate NOTIFY badgeSettingsChanged)
    // The reprint guard, a setting of its own beside the badge settings.
    Q_PROPERTY(bool askBeforeReprint READ askBeforeReprint NOTIFY askBeforeReprintChanged)

    Q_PROPERTY(bool certificateSaved READ certificateSaved NOTIFY certificateChanged)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY certificateChanged)

    // The sample badge: accent colour and logo from the theme, sample participant and event.
    Q_PROPERTY(QString previewMainColor READ previewMainColor NOTIFY themeChanged)
    Q_PROPERTY(QString previewLogo READ previewLogo NOTIFY themeChanged)
    Q_PROPERTY(QVariant sampleParticipant READ sampleParticipant CONSTANT)
    Q_PROPERTY(QVariant sampleEvent READ sampleEvent CONSTANT)

public:
    static inline const QString kDefaultMainColor = QStringLiteral("#3b82f6");

    explicit SettingsViewModel(QObject* parent = nullptr);

    struct Uses {
        AppStore& store;
        QzTrayClient& qzTray;
        HostCommands& hostCommands;
        const Config& config;
        // The theme: the platform's, else the one cached.
        PlatformClient& platform;
        CacheDatabase& cache;
    };
    // Tests hand them in; QML instances take the engine's at completion.
    void use(Uses uses);

    QVariantList templates() const;
    QString templateId() const;
    QVariantList elements() const;
    QVariantList elementToggles() const;
    QVariantList dateFormats() const;
    int dateFormatIndex() const;

    bool checking() const { return m_checking; }
    bool connected() const { return m_connected; }
    const QStringList& detectedPrinters() const { return m_detected; }
    const QVariantMap& printerDpis() const { return m_printerDpis; }

    QVariantList printerRows() const;
    QStringList selectedPrinters() const;
    QStringList orphanPrinters() const;
    bool noPrintersNoteShown() const;
    bool noPrinterSelectedNoteShown() const;
    bool strategyShown() const;
    QVariantList strategyOptions() const;
    QString printerStrategy() const;

    QStringList labelSizeNames() const;
    int labelSizeIndex() const;
    bool customSizeShown() const;
    QString labelWidthText() const;
    QString labelHeightText() const;

    int copies() const;
    bool blackAndWhite() const;
    bool rotate() const;
    bool askBeforeReprint() const;

    bool certificateSaved() const { return m_certificateSaved; }
    const QString& savedPath() const { return m_savedPath; }

    QString previewMainColor() const;
    QString previewLogo() const;
    QVariant sampleParticipant() const;
    QVariant sampleEvent() const;

    Q_INVOKABLE void chooseTemplate(const QString& id);
    Q_INVOKABLE void toggleElement(const QString& key);
    Q_INVOKABLE void chooseDateFormat(int index);
    Q_INVOKABLE void togglePrinter(const QString& name);
    Q_INVOKABLE void chooseStrategy(const QString& value);
    Q_INVOKABLE void chooseLabelSize(int index);
    Q_INVOKABLE void editLabelWidth(const QString& text);
    Q_INVOKABLE void editLabelHeight(const QString& text);
    Q_INVOKABLE void chooseCopies(int copies);
    Q_INVOKABLE void toggleBlackAndWhite();
    Q_INVOKABLE void toggleRotate();
    Q_INVOKABLE void toggleAskBeforeReprint();
    // The Retry button: a new check unless one runs.
    Q_INVOKABLE void retryCheck();
    Q_INVOKABLE void downloadCertificate();
    Q_INVOKABLE void rerunWizard();
    Q_INVOKABLE void openHelp();

    // Asks the print service whether it runs and for its printers.
    QCoro::Task<void> qzCheck();
    // The platform's active theme, else the one cached for the signed-in application.
    QCoro::Task<void> loadTheme();
    QCoro::Task<void> saveCertificate();

    void classBegin() override { }
    // Starts the print-service check and the theme load.
    void componentComplete() override;

Q_SIGNALS:
    void badgeSettingsChanged();
    void askBeforeReprintChanged();
    void printServiceChanged();
    void printersChanged();
    void labelSizeChanged();
    void certificateChanged();
    void themeChanged();

private:
    Json settings() const;
    void save(Json settings);
    void saveConfigMember(const std::string& key, Json value);
    void savePrinterMembers(std::initializer_list<std::pair<std::string, Json>> members);
    bool customSizeMode() const { return m_customSizeMode; }

    std::optional<Uses> m_uses; // none before a QML instance's completion
    bool m_checking = false;
    bool m_connected = false;
    QStringList m_detected;
    QVariantMap m_printerDpis;
    bool m_certificateSaved = false;
    QString m_savedPath;
    bool m_customSizeMode = false;
    Json m_theme; // null until a theme is known
    quint64 m_themeGeneration = 0;
};

} // namespace tessaly
