#pragma once

// Starts the built stand-in platform on an ephemeral loopback port and talks to its control
// requests. One per test program; the process ends with the object.

#include "support/Await.h"

#include "host/HttpService.h"
#include "host/Json.h"

#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tessaly::test {

class PlatformSimProcess {
public:
    // Empty string after start() fails; `error()` tells why.
    bool start(QStringList extraArguments = {})
    {
        m_process.setProgram(QStringLiteral(TESSALY_PLATFORM_SIM));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-on-stdin-eof")} + extraArguments);
        // Its request log only when asked for (TESSALY_SIM_LOG=1), to keep test output readable.
        if (qEnvironmentVariableIsEmpty("TESSALY_SIM_LOG"))
            m_process.setStandardErrorFile(QProcess::nullDevice());
        else
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            m_error = m_process.errorString();
            return false;
        }
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000)) {
                m_error = QStringLiteral("no address line from the stand-in");
                return false;
            }
        }
        m_base = QString::fromUtf8(m_process.readLine()).trimmed();
        return m_base.startsWith(QLatin1String("http://localhost:"));
    }

    ~PlatformSimProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    const QString& base() const { return m_base; }
    const QString& error() const { return m_error; }

    // POST /_control/<action> with `body`; returns the answer's JSON.
    Json control(const QString& action, const Json& body = Json::object())
    {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_base + QStringLiteral("/_control/") + action);
        request.body = QByteArray::fromStdString(dumpCompact(body));
        const HttpResponse response = await(m_http.send(std::move(request)));
        return parseJson(response.body).value_or(Json());
    }

    // Requests per path since the last reset, and the last requests in detail.
    Json stats()
    {
        HttpRequest request;
        request.url = QUrl(m_base + QStringLiteral("/_control/stats"));
        return parseJson(await(m_http.send(std::move(request))).body).value_or(Json());
    }
    int count(const std::string& path) { return stats()["counts"].value(path, 0); }
    // The recorded requests to `path`, oldest first.
    Json requestsTo(const std::string& path)
    {
        Json found = Json::array();
        const Json all = stats();
        for (const Json& entry : all["requests"]) {
            if (entry["path"] == path)
                found.push_back(entry);
        }
        return found;
    }

private:
    QProcess m_process;
    HttpService m_http;
    QString m_base;
    QString m_error;
};

} // namespace tessaly::test
