#pragma once

#include "host/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <random>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace tessaly::sim {

// The stand-in of the event platform: serves the platform configuration file, sign-in,
// token renewal, the organiser's events, participants, tickets, the theme and the pictures its
// records point to, on loopback only. Control requests under "/_control/" let tests and the demo
// mark tickets scanned and inject faults. All state is in memory.
class PlatformSim : public QObject {
    Q_OBJECT
public:
    struct Options {
        int tokenLifetimeSeconds = 3600;
        int demoScanSeconds = 0; // 0: no demo scanning
        bool logRequests = true;
    };

    // `data`: the data set (see demo-data.json). Throws tessaly::Error when it is malformed.
    PlatformSim(const Json& data, Options options, QObject* parent = nullptr);
    ~PlatformSim() override;

    // Listens on loopback (IPv4, and IPv6 on the same port where available). Returns the
    // address "http://localhost:PORT"; throws tessaly::Error when the port can't be taken.
    QString listen(quint16 port);

    // Reads a data file (JSON). Throws tessaly::Error naming the file.
    static Json readDataFile(const QString& path);

private:
    struct Fault {
        QString path;  // prefix of the request path it applies to; empty: every request
        int remaining = 1;
        int status = 0; // 0: answer normally
        int delayMs = 0;
        bool drop = false;
        bool nonJson = false;
        std::optional<QByteArray> body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Grant {
        QString username;
        QString appId;
        QDateTime expires; // access tokens only
    };

    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    Reply route(const QHttpServerRequest& request, const QString& path);
    Reply control(const QHttpServerRequest& request, const QString& path);
    Reply login(const QHttpServerRequest& request);
    Reply token(const QHttpServerRequest& request);
    Reply myEvents(const QHttpServerRequest& request);
    Reply participants(const QString& eventKey);
    Reply tickets(const QHttpServerRequest& request, const QString& eventKey);
    Reply theme(const QHttpServerRequest& request);
    Reply picture(const QString& name);
    // nullopt when the request carries a valid access token for its appId header, else the refusal.
    std::optional<Reply> refuseUnauthorised(const QHttpServerRequest& request);

    void prepare(const Json& data);
    void generateParticipants(const Json& generator);
    void resolvePlaceholders(Json& value) const;
    Json scanTicket(const QString& eventKey, const Json& ticketId);
    void demoScan();
    QString issueToken(const QString& prefix);
    void record(const QHttpServerRequest& request, const QString& path, int status);

    static Reply json(const Json& value, int status = 200);
    static Reply message(const QString& text, int status);

    Options m_options;
    QHttpServer* m_server;
    QString m_base;
    QString m_appId;
    Json m_config;
    Json m_accounts = Json::array();
    Json m_themes = Json::object();
    Json m_events = Json::array();
    std::map<QString, Json> m_participants;               // event id text -> array
    std::map<QString, std::vector<Json>> m_tickets;       // event id text -> tickets
    QHash<QString, Grant> m_accessTokens;
    QHash<QString, Grant> m_refreshTokens;
    std::deque<Fault> m_faults;
    std::map<QString, int> m_counts; // requests per path
    std::deque<Json> m_recent;       // the last requests, for tests
    QHash<QString, QByteArray> m_pictures;
    QTimer m_demoTimer;
    QString m_demoEvent;
    std::mt19937 m_random{4711};
    quint64 m_tokenCounter = 0;
};

} // namespace tessaly::sim
