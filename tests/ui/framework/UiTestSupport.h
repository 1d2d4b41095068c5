#pragma once
// Helpers of the widget tests: the messages the program would show, and a clean theme
// state around each test.

#include "QuorvaneThemes.h"
#include "ZuDialogs.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace qv::test {

// Collects the message boxes shown while it lives, in place of the boxes.
class TMessageCapture
{
public:
    TMessageCapture()
        : FPrevious(ZuDialogs::SetMessageSink([this](ZuDialogs::TMessageKind kind, const QString& text) {
              (kind == ZuDialogs::TMessageKind::mkWarning ? Warnings : Messages).append(text);
          }))
    {
    }
    ~TMessageCapture() { ZuDialogs::SetMessageSink(std::move(FPrevious)); }
    TMessageCapture(const TMessageCapture&) = delete;
    TMessageCapture& operator=(const TMessageCapture&) = delete;

    QStringList Messages;
    QStringList Warnings;

private:
    ZuDialogs::TMessageSink FPrevious;
};

// Starts each test in the Classic theme with the real style applier and a desktop
// that states no preference, and leaves it so.
class ThemeTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        TQuorvaneThemes::SetStyleApplier({});
        TQuorvaneThemes::SetDesktopDarkModeReader([] { return std::optional<bool>(); });
        TQuorvaneThemes::Initialise(nullptr);
        TQuorvaneThemes::SetDesktopDarkModeReader({});
    }
};

} // namespace qv::test
