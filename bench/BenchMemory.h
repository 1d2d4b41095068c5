#pragma once
// Resident memory of the benchmark process, read from /proc/self.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace qv::bench {

// A "kB" field of /proc/self/status (VmRSS:, VmHWM:), 0 when absent.
inline long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Resets the high-water mark to what is resident now.
inline void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// How far resident memory rose above where it stood (kB) while run ran.
template <class TRun>
long PeakRiseKb(TRun&& run)
{
    const long base = StatusKb("VmRSS:");
    ResetPeakRss();
    run();
    return StatusKb("VmHWM:") - base;
}

} // namespace qv::bench
