// tessaly-screenshots: renders every screen and state of the interface to PNG files, one per
// language, against the stand-in platform and print service (started by scripts/screenshots).

#include "AppContext.h"
#include "host/Config.h"
#include "host/Error.h"
#include "host/Paths.h"
#include "printing/QzCredentials.h"
#include "Scenes.h"
#include "state/AppStore.h"
#include "support/Await.h"

#include <cstdio>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace tessaly::shots {

QObject* Stage::object(const QString& objectName) const
{
    QQuickWindow* window = app.window();
    return window ? window->findChild<QObject*>(objectName) : nullptr;
}

QObject* Stage::required(const QString& objectName) const
{
    QObject* found = object(objectName);
    if (!found)
        throw Error(QStringLiteral("no object named ") + objectName);
    return found;
}

QQuickItem* Stage::item(const QString& objectName) const
{
    return qobject_cast<QQuickItem*>(object(objectName));
}

bool Stage::waitFor(const std::function<bool()>& done, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Stage::settle(int ms) const
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Stage::control(const QString& action, const QByteArray& jsonBody) const
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(platformBase + QStringLiteral("/_control/") + action));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.post(request, jsonBody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
}

} // namespace tessaly::shots

namespace {

// What the scene before left under the pointer goes: the pointer leaves the window (nothing is
// hovered) and the tooltip shown closes, so each picture shows what a person sees.
void leaveNothingHovered(AppContext& app)
{
    // A move off the window: the window re-delivers hover at the last place the pointer was
    // whenever items move under it, so a leave alone would not last.
    QQuickWindow* window = app.window();
    const QPointF outside(-1, -1);
    QMouseEvent move(QEvent::MouseMove, outside, outside, window->mapToGlobal(outside), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window, &leave);
    if (auto* tips = app.engine.singletonInstance<QObject*>(qmlTypeId("Tessaly", 1, 0, "ToolTips")))
        QMetaObject::invokeMethod(tips, "closeAll");
}

bool grab(QQuickWindow& window, const QString& file)
{
    const QImage image = window.grabWindow();
    return !image.isNull() && image.save(file);
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    paths::applyApplicationIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders every screen and state of the interface to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption out(
        QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR"));
    const QCommandLineOption platform(QStringLiteral("platform-url"),
        QStringLiteral("Address of the stand-in platform."), QStringLiteral("URL"));
    const QCommandLineOption printService(QStringLiteral("print-service"),
        QStringLiteral("Endpoint of the stand-in print service (ws://host:port)."), QStringLiteral("URL"));
    const QCommandLineOption only(QStringLiteral("only"),
        QStringLiteral("Render only the scenes whose file name matches this pattern."),
        QStringLiteral("REGEX"));
    const QCommandLineOption printTrust(QStringLiteral("print-trust"),
        QStringLiteral("The stand-in print service's trust file: the profile's certificate is written to it."),
        QStringLiteral("FILE"));
    parser.addOptions({out, platform, printService, only, printTrust});
    parser.process(application);
    if (!parser.isSet(out) || !parser.isSet(platform)) {
        std::fprintf(stderr, "tessaly-screenshots: --out and --platform-url are needed\n");
        return 2;
    }
    const QDir outDir(parser.value(out));
    if (!QDir().mkpath(outDir.path())) {
        std::fprintf(stderr, "tessaly-screenshots: can't create %s\n", qPrintable(outDir.path()));
        return 1;
    }
    const QRegularExpression filter(parser.value(only));

    Config config;
    config.apiBaseUrl = parser.value(platform);
    if (parser.isSet(printService))
        config.qzEndpoints = QStringList {parser.value(printService)};
    // The throw-away profile's own print-service pair, as the application makes on its first start:
    // without it the stand-in print service refuses every signed call (no printer list).
    const QString configDir = paths::configDir();
    qz::ensureCredentials(config.resolve(configDir, config.qzCertificateFile),
        config.resolve(configDir, config.qzSigningKeyFile));
    const QString trustFile = parser.value(printTrust);
    if (!trustFile.isEmpty()) {
        QFile::remove(trustFile);
        if (!QFile::copy(config.resolve(configDir, config.qzCertificateFile), trustFile)) {
            std::fprintf(stderr, "tessaly-screenshots: can't write %s\n", qPrintable(trustFile));
            return 1;
        }
    }
    AppContext app(config, configDir, AppContext::Options {.followConnectivity = false});
    try {
        app.loadWindow();
    } catch (const Error& e) {
        std::fprintf(stderr, "tessaly-screenshots: %s\n", e.what());
        return 1;
    }
    QQuickWindow* window = app.window();
    shots::Stage stage {app, parser.value(platform), trustFile};

    std::vector<shots::Scene> scenes;
    shots::addShellScenes(scenes);
    shots::addParticipantsScenes(scenes);
    shots::addSettingsScenes(scenes);

    int failures = 0;
    bool started = false;
    for (shots::Scene& scene : scenes) {
        if (!scene.beforeStart && !started) {
            test::await(app.shell.start());
            started = true;
            stage.waitFor([&] { return !app.shell.loading(); });
        }
        leaveNothingHovered(app);
        try {
            test::await(scene.prepare(stage));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s-%s: not prepared: %s\n", qPrintable(scene.screen),
                qPrintable(scene.state), e.what());
            ++failures;
            continue;
        }
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
            const QString name = QStringLiteral("%1-%2-%3.png").arg(scene.screen, scene.state, language);
            if (!filter.match(name).hasMatch())
                continue;
            app.store.setLanguage(language);
            stage.settle();
            // The tool never runs the application's event loop, and the nested ones leave what
            // was given to deleteLater() alone: a tooltip its Loader let go would stay on screen.
            // Here, between scenes, nothing of theirs is running.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (grab(*window, outDir.filePath(name))) {
                std::printf("%s\n", qPrintable(name));
            } else {
                std::fprintf(stderr, "%s: not written\n", qPrintable(name));
                ++failures;
            }
        }
        app.store.setLanguage(QStringLiteral("en"));
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
