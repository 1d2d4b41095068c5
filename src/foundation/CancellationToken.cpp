/*
 * Turns a signalled token into an exception that unwinds the worker.
 */
#include "CancellationToken.h"

#include "QuorvaneExceptions.h"

namespace qv {

void TCancellationToken::ThrowIfSignalled() const
{
    if (IsSignalled())
        throw ECancelledException();
}

} // namespace qv
