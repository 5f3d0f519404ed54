#pragma once

#include <QString>

#include <utility>

namespace Utils {

// One-character line end shared by the log, nested messages, the device tool's request file and the console.
inline const QString LineEnd = QStringLiteral("\n");
// Sets off every line of a nested message inside another failure message.
inline const QString Indent = QStringLiteral("\t");
inline const QString NestedLineEnd = QStringLiteral("\n\t");

inline QString Tabbed(const QString &error)
{
    QString tabbed = error;
    return Indent + tabbed.replace(LineEnd, NestedLineEnd);
}

template <typename T = void> class Result;

// The outcome of an operation without data. Made only through Ok and Fail; immutable afterwards.
template <> class Result<void>
{
public:
    static Result Ok() { return Result(true, QString()); }
    static Result Fail(const QString &error) { return Result(false, error); }

    bool Success() const { return m_success; }
    const QString &Error() const { return m_error; }
    QString TabbedError() const { return Tabbed(m_error); }

private:
    Result(bool success, const QString &error) : m_success(success), m_error(error) {}

    bool m_success;
    QString m_error;
};

// The outcome of an operation with data; after Fail the data is the default value of T.
template <typename T> class Result
{
public:
    static Result Ok(T data) { return Result(true, QString(), std::move(data)); }
    static Result Fail(const QString &error) { return Result(false, error, T{}); }

    bool Success() const { return m_success; }
    const QString &Error() const { return m_error; }
    QString TabbedError() const { return Tabbed(m_error); }
    const T &Data() const { return m_data; }

private:
    Result(bool success, const QString &error, T data) : m_success(success), m_error(error), m_data(std::move(data)) {}

    bool m_success;
    QString m_error;
    T m_data;
};

} // namespace Utils
