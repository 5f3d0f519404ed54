/*
 * Triggers a window's named action for a test, first checking with failure messages that it exists
 * and is enabled.
 */
#include "window_parts.h"

#include <QAction>
#include <QWidget>

void triggerAction(QWidget *window, const QString &name)
{
    auto *action = window->findChild<QAction *>(name);
    QVERIFY2(action, qPrintable(QStringLiteral("the window has no action %1").arg(name)));
    QVERIFY2(action->isEnabled(), qPrintable(QStringLiteral("the action %1 is disabled").arg(name)));
    action->trigger();
}
