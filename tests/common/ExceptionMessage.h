#pragma once
// The message a call raises, for tests that compare it.

#include "Exception.h"

#include <QString>
#include <gtest/gtest.h>

#include <functional>

namespace qv::test {

// The message of the exception of type E that call raises; a failure for none or
// another type.
template <class E>
QString MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.Message();
    } catch (const Exception& e) {
        ADD_FAILURE() << "another exception: " << e.Message().toStdString();
        return {};
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

// The message of the base exception the call raises; a failure when it raises nothing
// or another kind.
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
