#pragma once
// Helpers of the widget tests: the messages the program would show, and a clean theme
// state around each test.

#include "TestSupport.h"
#include "QuorvaneThemes.h"
#include "ZuDialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace qv::test {

// A message box as it was about to be shown.
struct TCapturedButton
{
    QMessageBox::StandardButton Standard; // NoButton for a button of the program's own
    QString Text;
};

struct TCapturedBox
{
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Title;
    QString Text;
    QList<TCapturedButton> Buttons;
    QPointer<QWidget> Owner;

    QMessageBox::StandardButtons Standard() const
    {
        QMessageBox::StandardButtons all;
        for (const TCapturedButton& b : Buttons)
            all |= b.Standard;
        return all;
    }
    // The text of the standard button, empty when the box has none.
    QString TextOf(QMessageBox::StandardButton button) const
    {
        for (const TCapturedButton& b : Buttons)
            if (b.Standard == button)
                return b.Text;
        return {};
    }
};

// Collects the messages and message boxes shown while it lives, in place of the boxes.
// A box is answered by Answer (by default its first button).
class TMessageCapture
{
public:
    TMessageCapture()
        : FPrevious(ZuDialogs::SetMessageSink([this](ZuDialogs::TMessageKind kind, const QString& text) {
              (kind == ZuDialogs::TMessageKind::mkWarning ? Warnings : Messages).append(text);
          }))
        , FPreviousRunner(ZuDialogs::SetMessageBoxRunner([this](QMessageBox& box) { return Take(box); }))
    {
    }
    ~TMessageCapture()
    {
        ZuDialogs::SetMessageSink(std::move(FPrevious));
        ZuDialogs::SetMessageBoxRunner(std::move(FPreviousRunner));
    }
    TMessageCapture(const TMessageCapture&) = delete;
    TMessageCapture& operator=(const TMessageCapture&) = delete;

    // Answers with the standard button, or with the button of that text.
    void AnswerWith(QMessageBox::StandardButton button)
    {
        Answer = [button](QMessageBox& box) -> QAbstractButton* { return box.button(button); };
    }
    void AnswerWith(const QString& text)
    {
        Answer = [text](QMessageBox& box) -> QAbstractButton* {
            for (QAbstractButton* b : box.buttons())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
    }

    QStringList Messages;
    QStringList Warnings;
    QList<TCapturedBox> Boxes;
    std::function<QAbstractButton*(QMessageBox&)> Answer;

private:
    QAbstractButton* Take(QMessageBox& box)
    {
        TCapturedBox captured{box.icon(), box.windowTitle(), box.text(), {}, box.parentWidget()};
        for (QAbstractButton* b : box.buttons())
            captured.Buttons.append({box.standardButton(b), b->text()});
        Boxes.append(captured);
        if (Answer)
            return Answer(box);
        return box.buttons().isEmpty() ? nullptr : box.buttons().first();
    }

    ZuDialogs::TMessageSink FPrevious;
    ZuDialogs::TMessageBoxRunner FPreviousRunner;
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

// Real windows grabbed to PNG files in the screenshot folder, in the current theme.
class ScreenshotTest : public ThemeTest
{
protected:
    // Shows the window, grabs it and writes "<name>-<theme>.png".
    QImage Grab(QWidget& window, const QString& name)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        QString theme = TQuorvaneThemes::CurrentTheme().Name;
        theme.remove(u' ');
        const QString file = QDir(ScreenshotFolder()).filePath(name + "-" + theme + ".png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        window.hide();
        return image;
    }

    static double Lightness(const QImage& image, QPoint at) { return image.pixelColor(at).lightnessF(); }

    void ExpectBackground(const QImage& image, QPoint at)
    {
        const double l = Lightness(image, at);
        if (TQuorvaneThemes::IsDarkMode())
            EXPECT_LT(l, 0.3) << TQuorvaneThemes::CurrentTheme().Name.toStdString();
        else
            EXPECT_GT(l, 0.6) << TQuorvaneThemes::CurrentTheme().Name.toStdString();
    }
};

} // namespace qv::test
