#pragma once

// For tests that drive the whole application window as a user would: a throw-away profile, the
// warnings to fail on, and finding and pressing the window's items.

#include "AppContext.h"
#include "host/Json.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace tessaly::test {

// Every warning (and worse) of the run, for the tests to fail on.
inline QStringList& appWarnings()
{
    static QStringList warnings;
    return warnings;
}

// The message handler that fills appWarnings().
inline void collectAppWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Qt's network layer says this when a stopped server refuses both loopback addresses; the
    // request still fails once, as it should.
    if (message.startsWith(QLatin1String("QNetworkReplyImplPrivate::error: Internal problem")))
        return;
    if (type != QtDebugMsg && type != QtInfoMsg)
        appWarnings().append(message);
}

// Fails the running test function with the warnings collected so far.
inline void verifyNoAppWarnings()
{
    const QStringList& warnings = appWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// The profile's config.json: this platform and this print service only.
inline void writeConfig(const QString& configDir, const QString& platformBase, const QString& printEndpoint)
{
    QFile config(QDir(configDir).filePath(QStringLiteral("config.json")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const Json body {{"apiBaseUrl", toStd(platformBase)}, {"qzEndpoints", Json::array({toStd(printEndpoint)})}};
    config.write(QByteArray::fromStdString(body.dump()));
}

// HOME and the per-user directories inside `home`, so that the run touches no real profile.
inline void useProfile(const QDir& home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toLocal8Bit());
}

// Items made by a Repeater or a view's delegates are reachable only through the item tree, not
// as QObject children.
inline QQuickItem* itemIn(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = itemIn(child, name))
            return found;
    }
    return nullptr;
}

inline QObject* object(AppContext& app, const char* name)
{
    QQuickWindow* window = app.window();
    if (!window)
        return nullptr;
    const QString objectName = QString::fromLatin1(name);
    if (QObject* found = window->findChild<QObject*>(objectName))
        return found;
    return itemIn(window->contentItem(), objectName);
}

inline QQuickItem* item(AppContext& app, const char* name)
{
    return qobject_cast<QQuickItem*>(object(app, name));
}

inline bool shown(AppContext& app, const char* name)
{
    QQuickItem* found = item(app, name);
    return found && found->isVisible();
}

inline void click(QObject* button)
{
    QVERIFY(button);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

} // namespace tessaly::test
