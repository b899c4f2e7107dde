#include "Log.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace tessaly::log {

namespace {

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const char* category = context.category && *context.category ? context.category : "tessaly";
    if (qstrcmp(category, "default") == 0)
        category = "tessaly";
    const QByteArray line = message.toUtf8();
    std::fprintf(stderr, "%s: %s\n", category, line.constData());
    std::fflush(stderr);
}

} // namespace

void install()
{
    qInstallMessageHandler(handler);
}

} // namespace tessaly::log
