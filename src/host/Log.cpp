#include "Log.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtGlobal>

#include <cstdio>

namespace tessaly::log {

namespace {

void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Which messages arrive here is the categories' decision (see install()).
    const char* category = context.category && *context.category ? context.category : "tessaly";
    if (qstrcmp(category, "default") == 0)
        category = "tessaly";
    const QByteArray line = withoutSecrets(message).toUtf8();
    std::fprintf(stderr, "%s: %s\n", category, line.constData());
    std::fflush(stderr);
}

} // namespace

QString withoutSecrets(const QString& message)
{
    // "Bearer <token>", and the value after a key that names a secret in JSON, a query or a
    // header ("refreshToken": "…", refresh_token=…, password: …); a quoted value up to its quote.
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',;]+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyed(
        QStringLiteral("((?:access_?token|refresh_?token|token|password|authorization)[\"']?\\s*[:=]\\s*)"
                       "(\"[^\"]*\"|'[^']*'|(?!Bearer\\s)[^\\s\"'&,;}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hint(QStringLiteral("bearer|token|password|authorization"),
        QRegularExpression::CaseInsensitiveOption);
    if (!message.contains(hint))
        return message;
    QString safe = message;
    safe.replace(bearer, QStringLiteral("\\1***"));
    QString out;
    qsizetype from = 0;
    for (auto it = keyed.globalMatch(safe); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString value = match.captured(2);
        const QChar quote = value.front();
        out += QStringView(safe).mid(from, match.capturedEnd(1) - from);
        out += quote == QLatin1Char('"') || quote == QLatin1Char('\'')
            ? quote + QStringLiteral("***") + quote
            : QStringLiteral("***");
        from = match.capturedEnd(2);
    }
    out += QStringView(safe).mid(from);
    return out;
}

void install()
{
    // The defaults; QT_LOGGING_RULES is applied after them, so what it names wins.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    qInstallMessageHandler(handler);
}

} // namespace tessaly::log
