/*
 * Both functions walk from an exception to its inner one until a null pointer ends the chain. The
 * separator waits until there is text, so leading empty messages leave no stray ". ".
 */
#include "ZuExceptions.h"

namespace qv {

QString FullMessageOf(const std::exception_ptr& e)
{
    QString result;
    for (std::exception_ptr p = e; p; p = InnerOf(p)) {
        if (!result.isEmpty())
            result += QStringLiteral(". ");
        result += ExceptionMessage(p);
    }
    return result;
}

QString EApplicationException::FullMessage() const
{
    QString result = Message();
    for (std::exception_ptr p = InnerException(); p; p = InnerOf(p)) {
        if (!result.isEmpty())
            result += QStringLiteral(". ");
        result += ExceptionMessage(p);
    }
    return result;
}

} // namespace qv
