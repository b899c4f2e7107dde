/*
 * Turns a participant, an event, a colour, a logo and a size into a picture of a badge. A changed
 * input goes through inputsChanged(), which raises m_generation and restarts the wait timer; when
 * that fires, render() has the PDF built, runs rasterise() on the pool and hands the outcome to
 * applyPage() or applyFailure(). The generation number alone ties a render to the inputs it read,
 * so an added input must call inputsChanged() as well. Nothing is rendered until a store is set
 * through use() and componentComplete() has run.
 */
#include "BadgePreviewModel.h"

#include "badge/BadgeBuilder.h"
#include "badge/BadgePreview.h"
#include "badge/Worker.h"
#include "desk/BadgeInputs.h"
#include "host/Error.h"
#include "state/AppStore.h"
#include "ui/common/JsonVariant.h"
#include "ui/shell/AppServices.h"

#include <cmath>
#include <QBuffer>
#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfDocument>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcPreviewScreen, "tessaly.ui")
}

namespace {

struct RenderedPage {
    QImage image;
    QSizeF points;
};

// The first page of `pdf`, `width` pixels wide (times `ratio`), on white: the viewer shows the
// page turned when the document says so, and its point size is the turned one too.
RenderedPage rasterise(const QByteArray& pdf, int width, qreal ratio)
{
    // The buffer points to this copy and the document reads from the buffer, so both are declared
    // before the document and outlive it.
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document(nullptr);
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        throw Error(QStringLiteral("The badge document could not be read"));
    const QSizeF points = document.pagePointSize(0);
    if (points.width() <= 0 || points.height() <= 0)
        throw Error(QStringLiteral("The badge page has no size"));
    // The height follows from the rounded pixel width: 350 at ratio 1.5 gives 525 pixels, and a
    // page of 200 x 300 points is then 787.5 high, rounded to 788. Neither side drops below 1.
    const int pixelWidth = qMax(1, int(std::lround(width * ratio)));
    const int pixelHeight = qMax(1, int(std::lround(pixelWidth * points.height() / points.width())));
    const QImage page = document.render(0, QSize(pixelWidth, pixelHeight));
    // The renderer leaves the paper transparent.
    QImage onWhite(page.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        // The block ends the painting before the image is changed and returned.
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, page);
    }
    // Set after drawing, so the page is copied pixel for pixel.
    onWhite.setDevicePixelRatio(ratio);
    return {onWhite, points};
}

// The height for `width` at a height-to-width `ratio`, halves rounded up: 350 at 1.5 is 525. A
// result below 1, from 100000 up or not a number falls back to a square.
int roundedHeight(int width, double ratio)
{
    const double height = std::floor(width * ratio + 0.5);
    return height >= 1 && height < 100000 ? int(height) : width;
}

} // namespace

BadgePreviewModel::BadgePreviewModel(QObject* parent)
    : QObject(parent)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(kDebounceMs);
    // The generation is read when the timer fires, so the render carries the number of the latest
    // change.
    connect(&m_wait, &QTimer::timeout, this, [this] { render(m_generation); });
    updateBoxSize();
}

BadgePreviewModel::~BadgePreviewModel()
{
    // A build still under way finds its model gone (QPointer) and drops its result.
    ++m_generation;
}

void BadgePreviewModel::use(Uses uses)
{
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    AppStore* store = &uses.store;
    m_store = store;
    connect(store, &AppStore::badgeSettingsChanged, this, [this] {
        updateBoxSize();
        inputsChanged();
    });
    connect(store, &AppStore::authChanged, this, &BadgePreviewModel::inputsChanged);
    connect(store, &AppStore::languageChanged, this, &BadgePreviewModel::inputsChanged);
    updateBoxSize();
    inputsChanged();
}

void BadgePreviewModel::componentComplete()
{
    if (!m_store)
        use({AppServices::need(AppServices::required(this).store)});
    m_active = true;
    inputsChanged();
}

QVariant BadgePreviewModel::participant() const
{
    return toVariant(m_participant);
}

void BadgePreviewModel::setParticipant(const QVariant& participant)
{
    setParticipantJson(jsonFromVariant(participant));
}

void BadgePreviewModel::setParticipantJson(Json participant)
{
    if (participant == m_participant)
        return;
    m_participant = std::move(participant);
    Q_EMIT participantChanged();
    inputsChanged();
}

QVariant BadgePreviewModel::event() const
{
    return toVariant(m_event);
}

void BadgePreviewModel::setEvent(const QVariant& event)
{
    setEventJson(jsonFromVariant(event));
}

void BadgePreviewModel::setEventJson(Json event)
{
    if (event == m_event)
        return;
    m_event = std::move(event);
    Q_EMIT eventChanged();
    inputsChanged();
}

void BadgePreviewModel::setMainColor(const QString& color)
{
    if (color == m_mainColor)
        return;
    m_mainColor = color;
    Q_EMIT mainColorChanged();
    inputsChanged();
}

void BadgePreviewModel::setLogo(const QString& logo)
{
    if (logo == m_logo)
        return;
    m_logo = logo;
    Q_EMIT logoChanged();
    inputsChanged();
}

void BadgePreviewModel::setBoxWidth(int width)
{
    width = qMax(1, width);
    if (width == m_boxWidth)
        return;
    m_boxWidth = width;
    Q_EMIT boxWidthChanged();
    updateBoxSize();
    inputsChanged();
}

void BadgePreviewModel::setPixelRatio(qreal ratio)
{
    ratio = qBound(0.5, ratio, 4.0);
    if (qFuzzyCompare(ratio, m_pixelRatio))
        return;
    m_pixelRatio = ratio;
    Q_EMIT pixelRatioChanged();
    inputsChanged();
}

void BadgePreviewModel::inputsChanged()
{
    // Whatever is under way belongs to older inputs now; a waiting render starts its wait again.
    ++m_generation;
    // Changes made before completion only raise the number; componentComplete() calls this method
    // again to start the first wait.
    if (m_active && m_store)
        m_wait.start();
}

QCoro::Task<void> BadgePreviewModel::render(quint64 generation)
{
    // The coroutine outlives the timer's call and may outlive the model, so after a co_await
    // `self` is tested before a member is touched.
    QPointer<BadgePreviewModel> self(this);
    Q_EMIT renderStarted();

    // The preview always shows the participant's own name.
    const badge::BadgeJob job = badgeJobOf(*m_store,
        {m_participant, m_event, m_mainColor.isEmpty() ? std::nullopt : std::optional(m_mainColor), m_logo, {}});
    const int width = m_boxWidth;
    const qreal ratio = m_pixelRatio;

    QByteArray pdf;
    RenderedPage page;
    QString failure;
    try {
        QCoro::Task<badge::BadgePdfBlob> build = badge::buildBadgePdfBlob(job.input, job.options);
        badge::BadgePdfBlob blob = co_await std::move(build);
        // Stopping here for outdated inputs spares the rasterisation.
        if (!self || generation != m_generation)
            co_return;
        pdf = std::move(blob.bytes);
        // The lambda holds copies, so the worker thread does not read the model.
        QFuture<RenderedPage> raster
            = badge::runOnPool([pdf, width, ratio] { return rasterise(pdf, width, ratio); });
        page = co_await std::move(raster);
    } catch (...) {
        failure = tessaly::errorMessage(std::current_exception());
        // An empty `failure` means success below, so an error without a text is given one.
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    }
    // Superseded or removed: nothing is shown or logged.
    if (!self || generation != m_generation)
        co_return;
    if (!failure.isEmpty()) {
        qCWarning(lcPreviewScreen).noquote() << "Badge preview render failed:" << failure;
        applyFailure(failure);
    } else {
        applyPage(std::move(pdf), std::move(page.image), page.points);
    }
}

void BadgePreviewModel::applyPage(QByteArray pdf, QImage page, QSizeF pagePoints)
{
    m_document = std::move(pdf);
    m_page = std::move(page);
    m_pagePoints = pagePoints;
    const bool statusChanges = m_status != Showing;
    m_status = Showing;
    // An error text exists only in the Failed state, so the statusChanged sent on leaving it
    // covers errorMessage too; a page that follows a page needs no such signal.
    m_error.clear();
    // The new status and page points must be stored first, as the box size is derived from them.
    updateBoxSize();
    Q_EMIT pageChanged();
    if (statusChanges)
        Q_EMIT statusChanged();
    Q_EMIT renderApplied();
}

void BadgePreviewModel::applyFailure(const QString& message)
{
    m_status = Failed;
    m_error = message;
    updateBoxSize();
    // Signalled even from Failed to Failed, since the text may differ.
    Q_EMIT statusChanged();
    Q_EMIT renderApplied();
}

QSize BadgePreviewModel::boxSize() const
{
    return m_boxSize;
}

void BadgePreviewModel::updateBoxSize()
{
    QSize size;
    if (m_status == Showing && m_pagePoints.width() > 0)
        size = QSize(m_boxWidth, roundedHeight(m_boxWidth, m_pagePoints.height() / m_pagePoints.width()));
    else
        size = badge::previewBoxSize(m_store ? m_store->badgeSettings() : BadgeSettings(), m_boxWidth);
    if (size == m_boxSize)
        return;
    m_boxSize = size;
    Q_EMIT boxSizeChanged();
}

} // namespace tessaly
