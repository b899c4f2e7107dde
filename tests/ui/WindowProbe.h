#pragma once

// Finding and pressing the items of a whole application window, for tests that drive it as a
// user would.

#include "AppContext.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace tessaly::test {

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
