#pragma once
// How a fuzz target reports a broken property: a message, then an abort libFuzzer
// saves as a finding.

#include <cstdio>
#include <cstdlib>

namespace qv::fuzz {

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

} // namespace qv::fuzz
