/*
 * Hands each logged text, from any thread, to TextLogged on this object's thread.
 */
#include "log_feed.h"

#include "synchronous_call.h"
#include "utils/logger.h"

LogFeed::LogFeed(Logger *logger, QObject *parent) : QObject(parent)
{
    connect(
        logger, &Logger::LogEvent, this,
        [this](const QString &text) { RunSynchronouslyOn(this, [this, text] { emit TextLogged(text); }); },
        Qt::DirectConnection);
}
