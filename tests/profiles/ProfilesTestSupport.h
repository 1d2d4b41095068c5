#pragma once
// Shared helpers of the profile tests.

#include "Exception.h"

#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qv::test {

// The message of whatever exception of ours call raises; a failure when it raises none.
inline QString RaisedMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

} // namespace qv::test
