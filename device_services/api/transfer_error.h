#pragma once

#include <QString>

#include <stdexcept>

// Ends a download or a package fetch that has no result to give: no connection, the time-out before the response
// headers, a transfer that broke off, no firmware link, or a file that could not be read or written.
class TransferError : public std::runtime_error
{
public:
    explicit TransferError(const QString &message) : std::runtime_error(message.toStdString()) {}

    QString Message() const { return QString::fromStdString(what()); }
};
