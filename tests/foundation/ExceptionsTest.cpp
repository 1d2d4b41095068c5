/*
 * These tests cover how an exception carries an inner one and how the messages of such a chain
 * become one text. Chain builds the nested exceptions, and FullMessage or FullMessageOf walks them
 * from the outermost inwards. The remaining cases check that RaiseOuter picks up the exception
 * being handled, and that handlers for a parent class catch the derived ones.
 */
#include "QuorvaneExceptions.h"
#include "ZuExceptions.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// Builds an exception whose chain holds the given messages, outermost first.
EApplicationException Chain(const QStringList& messages)
{
    // A null pointer marks the innermost end of the chain.
    std::exception_ptr inner;
    // Works from the innermost message outwards, because an exception needs its inner one when it
    // is constructed. For A, B, C it wraps C, then B around C, and leaves A for the return.
    for (qsizetype i = messages.size() - 1; i > 0; --i) {
        EApplicationException e(messages[i], inner);
        inner = std::make_exception_ptr(e);
    }
    return EApplicationException(messages.value(0), inner);
}

} // namespace

TEST(FullMessage, JoinsTheChainWithSeparators)
{
    struct Case { QStringList chain; QString expected; };
    // An empty message at the front adds no separator, while one in the middle does, hence "A. .
    // B".
    const Case cases[] = {
        {{"A"}, "A"},
        {{"A", "B", "C"}, "A. B. C"},
        {{"", "B"}, "B"},
        {{"A", "", "B"}, "A. . B"},
        {{"", "", ""}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chain(c.chain).FullMessage(), c.expected) << c.chain.join('|').toStdString();
        EXPECT_EQ(FullMessageOf(std::make_exception_ptr(Chain(c.chain))), c.expected);
    }
}

TEST(FullMessage, InnerExceptionsNeedNotBelongToTheFamily)
{
    EApplicationException e("outer", std::make_exception_ptr(std::runtime_error("std inner")));
    EXPECT_EQ(e.FullMessage(), "outer. std inner");
}

TEST(FullMessage, RaiseOuterCapturesTheHandledException)
{
    try {
        try {
            throw EDataFailure("Load failed");
        } catch (...) {
            // Must run inside a handler, since the inner exception is the one currently being
            // handled.
            RaiseOuter<EFailureException>(QStringLiteral("Failed to ensure essential files"));
        }
    } catch (const EApplicationException& e) {
        EXPECT_EQ(e.FullMessage(), "Failed to ensure essential files. Load failed");
        EXPECT_STREQ(e.what(), "Failed to ensure essential files");
        return;
    }
    FAIL() << "nothing raised";
}

TEST(Exceptions, CancelledHasItsFixedMessageAndTheFamilyIsCatchableByParent)
{
    EXPECT_EQ(ECancelledException().Message(), "Cancellation token triggered");
    try {
        throw EOutOfRangeException("TSeason: Invalid number of day-types");
    } catch (const EUnexpectedException& e) {
        EXPECT_EQ(e.Message(), "TSeason: Invalid number of day-types");
    }
    EXPECT_THROW(throw EFileDownloadException("x"), EFailureException);
    EXPECT_THROW(throw EBadTimeSeriesDatumCall("x"), EUnexpectedException);
}
