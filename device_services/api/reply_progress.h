#pragma once

#include <coroutine>

class QNetworkReply;

// Awaitable that suspends a coroutine until a network reply has moved on: until its response headers, the next
// body bytes or its end. The coroutine resumes from the event loop, never inside one of the reply's signals, so it
// may delete the reply (or its manager) right away.
class ReplyProgress
{
public:
    enum class Until
    {
        Headers,
        Data,
        Finished
    };

    ReplyProgress(QNetworkReply *reply, Until until) : m_reply(reply), m_until(until) {}

    // True when the reply already has what is waited for (its end counts for all three).
    static bool Reached(QNetworkReply *reply, Until until);

    bool await_ready() const { return Reached(m_reply, m_until); }
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const {}

private:
    QNetworkReply *m_reply;
    Until m_until;
};
