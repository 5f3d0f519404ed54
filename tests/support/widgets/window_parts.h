#pragma once

#include <QString>
#include <QTest>

class QWidget;

// Finds the child of parent with that object name (a string literal) and fails the test, naming the child, when
// there is none.
#define FIND_CHILD(var, Type, parent, name)                                                                            \
    auto *var = (parent)->findChild<Type *>(QStringLiteral(name));                                                     \
    QVERIFY2(var, name)

// Triggers the window's action of that object name as its menu item does; fails the test with a message when the
// window has no such action or the action is disabled.
void triggerAction(QWidget *window, const QString &name);
