#pragma once

#include <QProcess>

#include <array>
#include <coroutine>
#include <memory>

// Awaits the end of a started process: its exit, or its failure to start. QCoro's process waits never resume when
// the start fails, hence this awaiter. It resumes the coroutine from the event loop, never inside the process's
// own signal, so the coroutine may destroy the process once it resumes.
class ProcessEnd
{
public:
    explicit ProcessEnd(QProcess &process) : m_process(process) {}

    bool await_ready() const noexcept { return m_process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
        QProcess *process = &m_process;
        const auto resume = [process, awaiting, connections] {
            for (const QMetaObject::Connection &connection : *connections)
                QObject::disconnect(connection);
            QMetaObject::invokeMethod(
                process, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        };
        (*connections)[0] = QObject::connect(process, &QProcess::finished, process, resume);
        (*connections)[1] =
            QObject::connect(process, &QProcess::errorOccurred, process, [resume](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    resume();
            });
    }

    void await_resume() const noexcept {}

private:
    QProcess &m_process;
};
