#pragma once
// The zip format's CRC-32 of a run of bytes, continued from Crc (0 to start).

#include <cstddef>
#include <cstdint>

namespace qv::ZuCrc32 {

std::uint32_t Update(std::uint32_t Crc, const void* Data, std::size_t Size);

// The forms this processor runs, the library's first, for tests to compare.
struct TForm
{
    const char* Name;
    std::uint32_t (*Update)(std::uint32_t Crc, const void* Data, std::size_t Size);
};
int FormCount();
TForm Form(int Index);
// The form Update uses, the widest this processor runs.
const char* FormInUse();

} // namespace qv::ZuCrc32
