#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// Runs the work on the thread of the context object and returns when it is done: at once when the caller is on
// that thread already, otherwise by waiting for that thread's event loop to run it.
template <typename Work> void RunSynchronouslyOn(QObject *context, Work &&work)
{
    if (QThread::currentThread() == context->thread())
        work();
    else
        QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}
