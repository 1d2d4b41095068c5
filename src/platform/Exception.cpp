/*
 * Keeps an exception's text both as a QString and as the UTF-8 bytes that what() points into, and
 * examines a std::exception_ptr by rethrowing it and catching by type.
 */
#include "Exception.h"

namespace qv {

// FUtf8 is converted from FMessage, which is declared first and so already holds the moved text.
Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

Exception::Exception(QString message, std::exception_ptr inner)
    : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()), FInnerException(std::move(inner))
{
}

void Exception::SetMessage(const QString& message)
{
    FMessage = message;
    // Replaces the bytes behind what(), so a pointer taken from it earlier must not be used
    // afterwards.
    FUtf8 = message.toUtf8();
}

QString ExceptionMessage(const std::exception_ptr& e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        return ex.Message();
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

std::exception_ptr InnerOf(const std::exception_ptr& e)
{
    if (!e)
        return nullptr;
    try {
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        return ex.InnerException();
    } catch (...) {
        return nullptr;
    }
}

} // namespace qv
