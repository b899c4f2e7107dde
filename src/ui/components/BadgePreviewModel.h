#pragma once

#include "host/Json.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class AppServices;
class AppStore;

// The state behind an on-screen badge: builds the very PDF that printing would produce, with
// the state's badge settings, sign-in record and language, and turns its page into a picture
// of the preview box's width.
//
// A render waits 80 ms after the last input change, so a burst of changes gives one build. The
// build and the page rasterisation run on worker threads; a render whose inputs changed
// meanwhile (or whose model is gone) is thrown away, result or failure alike. The shown page
// stays until the next render replaces it.
class BadgePreviewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant participant READ participant WRITE setParticipant NOTIFY participantChanged)
    Q_PROPERTY(QVariant event READ event WRITE setEvent NOTIFY eventChanged)
    // Empty: absent (the builder's default colour; no logo).
    Q_PROPERTY(QString mainColor READ mainColor WRITE setMainColor NOTIFY mainColorChanged)
    Q_PROPERTY(QString logo READ logo WRITE setLogo NOTIFY logoChanged)
    Q_PROPERTY(int boxWidth READ boxWidth WRITE setBoxWidth NOTIFY boxWidthChanged)
    // Device pixels per box pixel: the page picture is made at the screen's density.
    Q_PROPERTY(qreal pixelRatio READ pixelRatio WRITE setPixelRatio NOTIFY pixelRatioChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY statusChanged)
    Q_PROPERTY(QImage page READ page NOTIFY pageChanged)
    Q_PROPERTY(QSize boxSize READ boxSize NOTIFY boxSizeChanged)

public:
    enum Status { Waiting, Showing, Failed };
    Q_ENUM(Status)

    static constexpr int kDebounceMs = 80;
    static constexpr int kDefaultWidth = 350;

    explicit BadgePreviewModel(QObject* parent = nullptr);
    ~BadgePreviewModel() override;

    // What the preview reads the application state from.
    struct Uses {
        AppStore& store;
    };
    // Tests hand it in; QML instances take the engine's at completion.
    void use(Uses uses);

    QVariant participant() const;
    void setParticipant(const QVariant& participant);
    void setParticipantJson(Json participant);
    QVariant event() const;
    void setEvent(const QVariant& event);
    void setEventJson(Json event);
    const QString& mainColor() const { return m_mainColor; }
    void setMainColor(const QString& color);
    const QString& logo() const { return m_logo; }
    void setLogo(const QString& logo);
    int boxWidth() const { return m_boxWidth; }
    void setBoxWidth(int width);
    qreal pixelRatio() const { return m_pixelRatio; }
    void setPixelRatio(qreal ratio);

    Status status() const { return m_status; }
    const QString& errorMessage() const { return m_error; }
    const QImage& page() const { return m_page; }
    // The badge's box: `boxWidth` wide; as high as the shown page's proportions say, or, before
    // the first page and after a failure, as the label settings say.
    QSize boxSize() const;
    // The PDF of the page shown (empty before the first one).
    const QByteArray& document() const { return m_document; }

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void participantChanged();
    void eventChanged();
    void mainColorChanged();
    void logoChanged();
    void boxWidthChanged();
    void pixelRatioChanged();
    void statusChanged();
    void pageChanged();
    void boxSizeChanged();
    // The wait is over and a build starts (benchmarks and tests follow renders with these).
    void renderStarted();
    // A render's page or failure was applied.
    void renderApplied();

private:
    void inputsChanged();
    QCoro::Task<void> render(quint64 generation);
    void applyPage(QByteArray pdf, QImage page, QSizeF pagePoints);
    void applyFailure(const QString& message);
    void updateBoxSize();

    QPointer<AppStore> m_store;
    Json m_participant = Json::object();
    Json m_event;
    QString m_mainColor;
    QString m_logo;
    int m_boxWidth = kDefaultWidth;
    qreal m_pixelRatio = 1;
    bool m_active = false; // rendering starts once the QML object (or the test) is complete

    QTimer m_wait;
    // Raised by every input change; a render applies its result only while it still matches.
    quint64 m_generation = 0;

    Status m_status = Waiting;
    QString m_error;
    QImage m_page;
    QByteArray m_document;
    QSizeF m_pagePoints; // the shown page as a viewer shows it (turned when rotated)
    QSize m_boxSize;
};

} // namespace tessaly
