#pragma once
// The platform's base exception and its run-time errors. Every exception of the
// program derives from Exception: a UTF-16 message and an optional inner exception
// (the one that was being handled when this one was raised).

#include <QString>
#include <QByteArray>
#include <exception>

namespace qv {

class Exception : public std::exception
{
public:
    explicit Exception(QString message = {});
    Exception(QString message, std::exception_ptr inner);
    ~Exception() override = default;

    const QString& Message() const noexcept { return FMessage; }
    void SetMessage(const QString& message);
    const std::exception_ptr& InnerException() const noexcept { return FInnerException; }
    void SetInnerException(std::exception_ptr inner) noexcept { FInnerException = std::move(inner); }

    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
    std::exception_ptr FInnerException;
};

// The message of any exception held by a pointer: Exception's Message, what() of a
// standard exception, a fixed text for anything else; empty for a null pointer.
QString ExceptionMessage(const std::exception_ptr& e);
// The inner exception of an exception held by a pointer (null when it has none or is
// not one of ours).
std::exception_ptr InnerOf(const std::exception_ptr& e);

// Raises E(args...) with the exception being handled as its inner exception; call it
// only from inside a catch block.
template <class E, class... Args>
[[noreturn]] void RaiseOuter(Args&&... args)
{
    E outer(std::forward<Args>(args)...);
    outer.SetInnerException(std::current_exception());
    throw outer;
}

// Run-time errors of the platform layer.
class EConvertError : public Exception { public: using Exception::Exception; };
class EArgumentException : public Exception { public: using Exception::Exception; };
class EInOutError : public Exception { public: using Exception::Exception; };
class EOSError : public Exception
{
public:
    explicit EOSError(QString message = {}, int errorCode = 0) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode = 0;
};

} // namespace qv
