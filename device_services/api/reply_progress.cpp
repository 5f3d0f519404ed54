#include "reply_progress.h"

#include <QList>
#include <QNetworkReply>

#include <memory>

namespace {

bool headersArrived(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    // A redirect that the manager follows is not the answer yet; one it does not follow ends the reply.
    const int code = status.toInt();
    return code < 300 || code > 399;
}

} // namespace

bool ReplyProgress::Reached(QNetworkReply *reply, Until until)
{
    if (reply->isFinished())
        return true;
    switch (until) {
    case Until::Headers:
        return reply->bytesAvailable() > 0 || headersArrived(reply);
    case Until::Data:
        return reply->bytesAvailable() > 0;
    case Until::Finished:
        return false;
    }
    return false;
}

void ReplyProgress::await_suspend(std::coroutine_handle<> waiter)
{
    struct Wake
    {
        std::coroutine_handle<> waiter;
        QList<QMetaObject::Connection> connections;
        bool done = false;
    };
    auto wake = std::make_shared<Wake>();
    wake->waiter = waiter;
    // Queued: the signals fire inside the reply's own code, which must not see the reply deleted under it. Several
    // signals may already be queued when the first one arrives; only that one resumes.
    const auto resume = [wake] {
        if (wake->done)
            return;
        wake->done = true;
        for (const QMetaObject::Connection &connection : std::as_const(wake->connections))
            QObject::disconnect(connection);
        wake->waiter.resume();
    };
    QNetworkReply *reply = m_reply;
    wake->connections.append(QObject::connect(reply, &QNetworkReply::finished, reply, resume, Qt::QueuedConnection));
    if (m_until != Until::Finished)
        wake->connections.append(
            QObject::connect(reply, &QNetworkReply::readyRead, reply, resume, Qt::QueuedConnection));
    if (m_until == Until::Headers)
        wake->connections.append(
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, resume, Qt::QueuedConnection));
}
