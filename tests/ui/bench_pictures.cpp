// Picture memory benchmark, run by hand (not a test): build/bin/bench_pictures [PARTICIPANTS] [MB]
// The participants screen in a window with PARTICIPANTS people (1,000) whose pictures are JPEG
// files of about MB megabytes (5) each, served by a local server; the list is scrolled from top
// to bottom and back so that every card and its picture is made. Reports the peak resident
// memory of the process, the pictures requested and the bytes served.

#include "tests/ui/StateFixture.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ScreenServices.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/QmlRegistration.h"
#include "ui/shell/Translator.h"

#include <cstdio>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

long peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A photo-like JPEG of about `megabytes` MB: noise does not compress.
QByteArray makeJpeg(int megabytes)
{
    int side = 1000;
    QByteArray bytes;
    QRandomGenerator random(7);
    while (bytes.size() < qsizetype(megabytes) * 1024 * 1024 * 9 / 10) {
        QImage image(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < side; ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 95);
        side = side * 5 / 4;
    }
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QByteArray jpeg = makeJpeg(megabytes);
    std::printf("picture: %.1f MB JPEG; before the screen: peak %ld MB\n", jpeg.size() / 1048576.0, peakRssMb());

    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    int requests = 0;
    qint64 served = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                const QByteArray head = socket->readAll();
                for (qsizetype at = head.indexOf("GET "); at >= 0; at = head.indexOf("GET ", at + 4)) {
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
                        + QByteArray::number(jpeg.size()) + "\r\n\r\n");
                    socket->write(jpeg);
                    served += jpeg.size();
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    Json participants = Json::array();
    for (int i = 0; i < count; ++i) {
        participants.push_back(Json {{"id", 10001 + i}, {"firstName", "Person"}, {"lastName", std::to_string(i)},
            {"position", "Engineer"}, {"company", Json {{"id", 1}, {"name", "Example"}}},
            {"profilePicture",
                "http://localhost:" + std::to_string(server.serverPort()) + "/p/" + std::to_string(i) + ".jpg"}});
    }

    test::StateFixture state;
    Translator translator(state.store);
    AppShell shell(state.store, nullptr);
    QQmlEngine engine;
    translator.setEngine(&engine);
    registerQmlSingletons(state.store, translator, shell);
    test::ScreenServices facilities(state.store, state.dir.path());
    AppServices services;
    services.store = &state.store;
    services.translator = &translator;
    services.shell = &shell;
    facilities.fill(services);
    services.attachTo(engine);
    shell.selectEvent(Json {{"id", 1}, {"name", "Benchmark"}});

    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 960);
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/ParticipantsScreen.qml")));
    view.show();
    auto* screen = view.rootObject()->findChild<ParticipantsViewModel*>(QStringLiteral("participantsViewModel"));
    if (!screen) {
        std::fprintf(stderr, "no participants view model\n");
        return 1;
    }
    while (screen->loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    screen->participants()->reset(participants);

    QQuickItem* list = nullptr;
    QList<QQuickItem*> pending {view.rootObject()};
    while (!pending.isEmpty() && !list) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == QLatin1String("participantsList"))
            list = item;
        pending += item->childItems();
    }
    if (!list) {
        std::fprintf(stderr, "no list\n");
        return 1;
    }
    // Runs an event loop, as the application does: objects let go with deleteLater() (cards
    // scrolled away, finished downloads) are deleted only from inside one, never by
    // processEvents() called outside.
    const auto settle = [&](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QElapsedTimer total;
    total.start();
    settle(2000);
    // Down a screen at a time, letting the pictures of each come in, then back up.
    for (int pass = 0; pass < 2; ++pass) {
        const qreal end = list->property("contentHeight").toReal() - list->height();
        for (qreal y = 0; y <= end + list->height(); y += list->height() / 2) {
            list->setProperty("contentY", pass == 0 ? std::min(y, end) : std::max(0.0, end - y));
            settle(300);
        }
    }
    settle(2000);
    std::printf("%d participants, scrolled down and up in %.1f s: %d pictures requested, %.0f MB served, "
                "peak resident memory %ld MB\n",
        count, total.elapsed() / 1000.0, requests, served / 1048576.0, peakRssMb());
    return 0;
}
