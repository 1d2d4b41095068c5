#pragma once
// The program's exception family. The class alone tells a catch site how to react:
// show the text to the user, treat as failed work, treat as a programming error.

#include "Exception.h"

namespace qv {

class EApplicationException : public Exception
{
public:
    using Exception::Exception;
    // This exception's message followed by each inner exception's, joined by ". ".
    QString FullMessage() const;
};

class EUnexpectedException : public EApplicationException { public: using EApplicationException::EApplicationException; };
class EUserFriendlyException : public EApplicationException { public: using EApplicationException::EApplicationException; };
class EFailureException : public EApplicationException { public: using EApplicationException::EApplicationException; };
class EDataFailure : public EFailureException { public: using EFailureException::EFailureException; };
class EOutOfRangeException : public EUnexpectedException { public: using EUnexpectedException::EUnexpectedException; };

// The chain of messages of any exception, the same rule as FullMessage.
QString FullMessageOf(const std::exception_ptr& e);

} // namespace qv
