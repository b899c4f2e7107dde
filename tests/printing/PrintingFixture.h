#pragma once

#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "PrintSimServer.h"

#include <memory>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

namespace tessaly::test {

// One certificate and key pair for the whole test program (key generation takes a moment).
class TestCredentials {
public:
    static const TestCredentials& shared()
    {
        static const TestCredentials credentials;
        return credentials;
    }
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("certificate.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("key.pem")); }

private:
    TestCredentials() { qz::ensureCredentials(certificateFile(), keyFile()); }
    QTemporaryDir m_dir;
};

// Client options for `endpoints`, with the shared credentials and quick retries.
inline QzTrayClient::Options clientOptions(QStringList endpoints)
{
    QzTrayClient::Options options;
    options.endpoints = std::move(endpoints);
    options.certificateFile = TestCredentials::shared().certificateFile();
    options.signingKeyFile = TestCredentials::shared().keyFile();
    return options;
}

// A loopback port nothing listens on.
inline QString closedEndpoint()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("ws://127.0.0.1:%1").arg(port);
}

// A one-page PDF of `widthMm` x `heightMm` (turned by `rotate` degrees) whose top left quarter
// is black, padded with `padBytes` random bytes in an unused stream.
inline QByteArray makePdf(double widthMm, double heightMm, int rotate = 0, int padBytes = 0)
{
    const double w = widthMm * 72 / 25.4;
    const double h = heightMm * 72 / 25.4;
    const QByteArray content = QStringLiteral("0 g 0 %1 %2 %1 re f").arg(h / 2).arg(w / 2).toLatin1();
    QByteArray padding(padBytes, Qt::Uninitialized);
    for (char& byte : padding)
        byte = char(QRandomGenerator::global()->generate() & 0xff);
    QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2]%3 /Contents 4 0 R >>")
            .arg(w)
            .arg(h)
            .arg(rotate ? QStringLiteral(" /Rotate %1").arg(rotate) : QString())
            .toLatin1(),
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A stand-in print service on an ephemeral port; unless told otherwise it trusts the shared
// test certificate.
inline std::unique_ptr<sim::PrintSimServer> startSim(sim::PrintSimOptions options)
{
    if (options.trustedCertificateFiles.isEmpty() && !options.trustAnyCertificate)
        options.trustedCertificateFiles = {TestCredentials::shared().certificateFile()};
    options.port = 0;
    auto server = std::make_unique<sim::PrintSimServer>(std::move(options));
    server->start();
    return server;
}

// Collects the printing layer's log lines (type and text) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    // Lines of `type` (QtInfoMsg, QtWarningMsg, QtCriticalMsg).
    QStringList of(QtMsgType type) const
    {
        QStringList result;
        for (const auto& [lineType, text] : lines()) {
            if (lineType == type)
                result.append(text);
        }
        return result;
    }

private:
    static QList<QPair<QtMsgType, QString>>& lines()
    {
        static QList<QPair<QtMsgType, QString>> all;
        return all;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && qstrcmp(context.category, "tessaly.printing") == 0)
            lines().append({type, text});
        else if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace tessaly::test
