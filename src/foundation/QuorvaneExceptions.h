#pragma once
// Exceptions of the product's data work.

#include "ZuExceptions.h"

namespace qv {

// A node of the time-series cache is missing: the cache reads it as an absent value.
class ENodeNotFound : public EApplicationException { public: using EApplicationException::EApplicationException; };

// A cancellation token fired; the work that raised it ends quietly.
class ECancelledException : public EApplicationException
{
public:
    ECancelledException() : EApplicationException(QStringLiteral("Cancellation token triggered")) {}
};

// A datum was asked for a form it does not have.
class EBadTimeSeriesDatumCall : public EUnexpectedException { public: using EUnexpectedException::EUnexpectedException; };

// No server delivered a requested file.
class EFileDownloadException : public EFailureException { public: using EFailureException::EFailureException; };

} // namespace qv
