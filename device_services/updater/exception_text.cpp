/*
 * Rethrows the captured exception to read its message; anything other than a std::exception gets a
 * fixed text.
 */
#include "exception_text.h"

namespace Updater {

QString ExceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromLocal8Bit(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace Updater
