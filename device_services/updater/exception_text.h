#pragma once

#include <QString>

#include <exception>

namespace Updater {

// The message of an exception that a workflow caught, for its log line or its failure result.
QString ExceptionText(const std::exception_ptr &error);

} // namespace Updater
