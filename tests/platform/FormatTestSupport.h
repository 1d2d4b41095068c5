#pragma once
// Small helpers of the formatting tests.

#include "Exception.h"

#include <QString>
#include <string>

namespace qv::test {

inline std::string S(const QString& s) { return s.toStdString(); }
inline std::string S(const char16_t* s) { return QString::fromUtf16(s).toStdString(); }

// The message of the EConvertError that f raises, or "<none>".
template <class F>
std::string ConvertErrorOf(F&& f)
{
    try {
        f();
    } catch (const EConvertError& e) {
        return S(e.Message());
    }
    return "<none>";
}

} // namespace qv::test
