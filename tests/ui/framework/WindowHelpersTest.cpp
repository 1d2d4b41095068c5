// The clipboard, scroll box and toggle switch helpers, the plain form, the logging
// window and the dialog-key hook.
#include "LogCapture.h"
#include "QuorvaneForm.h"
#include "WindowTestKit.h"
#include "ZuGUI.Utils.h"
#include "ZuVcl.Clipboard.h"
#include "ZuVcl.ScrollBox.h"
#include "ZuVcl.ToggleSwitch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class ClipboardTest : public ::testing::Test
{
protected:
    // The writer is set through a call on no object, so one that throws would stay in place for
    // later tests. Passing an empty function takes it out again after each test, also when an
    // assertion in the test has failed.
    void TearDown() override { ZuVcl::Clipboard::SetClipboardWriter({}); }
    qv::test::TMessageCapture FMessages;
};

TEST_F(ClipboardTest, CopiesTextAndBitmaps)
{
    // A tab and a lone carriage return have to come back unchanged. The second argument asks for a
    // message on failure, so the empty message list at the end of the test also says that neither
    // copy failed.
    EXPECT_TRUE(ZuVcl::Clipboard::CopyText("a\tb\r", true));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a\tb\r");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(ZuVcl::Clipboard::CopyBitmap(image, true));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(4, 3));
    EXPECT_TRUE(FMessages.Messages.isEmpty());
}

TEST_F(ClipboardTest, AClipboardHeldElsewhereAnswersFalseAndTellsOnlyWhenAsked)
{
    // The writer takes the place of the real hand-over to the system clipboard. Throwing from it
    // plays a busy clipboard without needing a second program to hold it.
    ZuVcl::Clipboard::SetClipboardWriter(
        [](std::unique_ptr<QMimeData>) { throw EClipboardException("held by another program"); });
    EXPECT_FALSE(ZuVcl::Clipboard::CopyText("x", false));
    EXPECT_FALSE(ZuVcl::Clipboard::CopyBitmap(QImage(1, 1, QImage::Format_RGB32), false));
    EXPECT_TRUE(FMessages.Messages.isEmpty());
    EXPECT_FALSE(ZuVcl::Clipboard::CopyText("x", true));
    // Exactly one entry is expected: the two calls with false added nothing, and the one with true
    // added its message once.
    EXPECT_EQ(FMessages.Messages, QStringList({ZuVcl::Clipboard::cClipboardInUse}));
    // Other failures reach the caller.
    ZuVcl::Clipboard::SetClipboardWriter([](std::unique_ptr<QMimeData>) { throw Exception("other"); });
    // Only the clipboard's own exception class is turned into false. A plain Exception passes
    // through even when messages are asked for.
    EXPECT_THROW(ZuVcl::Clipboard::CopyText("x", true), Exception);
}

TEST(ScrollBoxTest, ErasingCanBeSwitchedOff)
{
    TScrollBox box;
    EXPECT_TRUE(box.EraseBackground());
    EXPECT_TRUE(box.viewport()->autoFillBackground());
    box.SetEraseBackground(false);
    EXPECT_FALSE(box.EraseBackground());
    EXPECT_FALSE(box.viewport()->autoFillBackground());
    // Both flags have to change together. WA_OpaquePaintEvent promises Qt that the widget paints
    // all its pixels itself, so Qt skips clearing them; an automatic fill would bring the erasing
    // back.
    EXPECT_TRUE(box.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    box.SetEraseBackground(true);
    EXPECT_TRUE(box.viewport()->autoFillBackground());
    EXPECT_FALSE(box.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
}

// Draws a widget into an image without showing it. The magenta fill is a colour no test expects,
// so a pixel the widget left unpainted cannot pass for a painted one.
QImage Render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

class ToggleSwitchTest : public qv::test::ThemeTest
{
};

TEST_F(ToggleSwitchTest, ThumbMovesAndTakesItsColours)
{
    TToggleSwitch toggle;
    toggle.resize(toggle.sizeHint());
    toggle.ActiveColor = QColor(0, 200, 0);
    toggle.ThumbColor = QColor(0, 0, 200);
    toggle.DisabledColor = QColor(150, 150, 150);
    const QRect sw = toggle.SwitchRect();
    EXPECT_EQ(sw.size(), QSize(50, 20));
    EXPECT_EQ(sw.left(), 0);

    QRect off = toggle.ThumbRect();
    // The thumb keeps 3 pixels clear of the frame: 3 + 14 + 3 makes the height of 20. Switched on
    // it spans columns 32 to 46 of 0 to 49, because QRect::right() is left + width - 1, which
    // again leaves 3 columns free.
    EXPECT_EQ(off, QRect(sw.left() + 3, sw.top() + 3, 15, 14));
    EXPECT_EQ(Render(toggle).pixelColor(off.center()), toggle.ThumbColor);

    toggle.click();
    EXPECT_TRUE(toggle.IsOn());
    const QRect on = toggle.ThumbRect();
    EXPECT_EQ(on.right(), sw.right() - 3);
    EXPECT_EQ(on.width(), 15);
    // In the on state the thumb is drawn in ActiveColor; ThumbColor belongs to the off state.
    EXPECT_EQ(Render(toggle).pixelColor(on.center()), toggle.ActiveColor);

    // Disabled: frame and thumb in the disabled colour whatever the state.
    toggle.setEnabled(false);
    for (bool state : {true, false}) {
        toggle.SetOn(state);
        const QImage image = Render(toggle);
        EXPECT_EQ(image.pixelColor(toggle.ThumbRect().center()), toggle.DisabledColor) << state;
        // One pixel in from the left edge is frame in both states, as the thumb starts 3 pixels in
        // at the earliest.
        EXPECT_EQ(image.pixelColor(sw.left() + 1, sw.center().y()), toggle.DisabledColor) << state;
    }

    // Right to left puts the switch on the right.
    toggle.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(toggle.SwitchRect().right(), toggle.width() - 1);
    // Without the caption the switch fills the control.
    toggle.ShowStateCaption = false;
    EXPECT_EQ(toggle.SwitchRect(), toggle.rect());
}

TEST(NewFormTest, OwnedAndCentredOnTheOwnerOrTheApplicationsAndCentredOnTheScreen)
{
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    QPointer<QWidget> form = TGUI::NewForm("Loss factors", &owner);
    EXPECT_EQ(form->windowTitle(), "Loss factors");
    EXPECT_EQ(form->parentWidget(), &owner);
    EXPECT_TRUE(form->isWindow());
    // Halving odd widths and heights loses up to a pixel in each direction, hence the allowance of
    // 2.
    EXPECT_LE((form->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);

    QPointer<QWidget> alone = TGUI::NewForm("Alone");
    EXPECT_EQ(alone->parentWidget(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((alone->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    alone->show();
    alone->close();
    // Deletion on close is deferred to an event loop, and none runs here. The pending deletions
    // are therefore delivered by hand, after which the QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alone.isNull()) << "the application's window is freed when closed";
}

class TEscapeForm : public TLoggingForm
{
public:
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override
    {
        Keys.append(Msg.key());
        // Return is recorded but left unhandled, so the test can follow one key that stops at the
        // window and one that goes on to the control.
        Handled = Msg.key() == Qt::Key_Escape;
    }
    void Log(const QString& text) { GetLog()->Info(text); }
    QList<int> Keys;
};

// Records the keys that reach the control itself.
class TKeyRecorder : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            Keys.append(static_cast<QKeyEvent*>(event)->key());
        // False lets the event go on to the control, so recording does not change what the edit
        // does with the key.
        return false;
    }
    QList<int> Keys;
};

TEST(QuorvaneFormTest, DialogKeysReachTheWindowBeforeTheFocusedControl)
{
    TEscapeForm form;
    auto* edit = new QLineEdit(&form);
    edit->setFocus();
    TKeyRecorder control;
    edit->installEventFilter(&control);
    int returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_Return);
    // The letter A is absent because it is no dialog key and goes straight to the edit. Return
    // appears both here and in the control's list, as the hook left it unhandled.
    EXPECT_EQ(form.Keys, QList<int>({Qt::Key_Escape, Qt::Key_Return}));
    EXPECT_EQ(control.Keys, QList<int>({Qt::Key_A, Qt::Key_Return})) << "a handled key stops there";
    EXPECT_EQ(edit->text(), "a");
    EXPECT_EQ(returns, 1);
}

TEST(QuorvaneFormTest, LoggingFormLogsUnderItsClassName)
{
    qv::test::TLogCapture log;
    TEscapeForm form;
    form.Log("hello");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The name is that of the derived class, although the logger comes from the TLoggingForm base,
    // and it carries no namespace.
    EXPECT_EQ(lines[0].FName, "TEscapeForm");
}

} // namespace
