#pragma once
// What every window test needs: the messages the program would show, a clean theme
// state around each test, screenshots per theme, the gallery of every window, and the
// hands that drive a window the way a user does (find a control by its object name,
// click, type, choose, wait for a bound task, answer a modal window).

#include "CancellableForm.h"
#include "FixedNow.h"
#include "QuorvaneThemes.h"
#include "TestSupport.h"
#include "ZuDialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QAbstractItemView;
class QComboBox;
QT_END_NAMESPACE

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

    QMessageBox::StandardButtons Standard() const;
    // The text of the standard button, empty when the box has none.
    QString TextOf(QMessageBox::StandardButton button) const;
};

// Collects the messages and message boxes shown while it lives, in place of the boxes.
// A box is answered by Answer (by default its first button).
class TMessageCapture
{
public:
    TMessageCapture();
    ~TMessageCapture();
    TMessageCapture(const TMessageCapture&) = delete;
    TMessageCapture& operator=(const TMessageCapture&) = delete;

    // Answers with the standard button, or with the button of that text.
    void AnswerWith(QMessageBox::StandardButton button);
    void AnswerWith(const QString& text);

    QStringList Messages;
    QStringList Warnings;
    QList<TCapturedBox> Boxes;
    std::function<QAbstractButton*(QMessageBox&)> Answer;

private:
    QAbstractButton* Take(QMessageBox& box);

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

    static void Reset();
};

// The current theme's name as file names carry it ("VeryDark").
QString ThemeFileName();
// Writes image as "<name>.png" into the screenshot folder; the path written.
QString SaveScreenshot(const QImage& image, const QString& name);
// Shows the window, waits until it is exposed, grabs it and hides it again.
QImage GrabWindow(QWidget& window);

// The contrast ratio (1 to 21, as the web's accessibility guidelines reckon it) of two
// colours, and of the pixel of image that differs most from background against it: how
// well the strongest text or line drawn on that background reads.
double ContrastRatio(const QColor& a, const QColor& b);
double StrongestContrast(const QImage& image, const QColor& background);

// Drawing compared with a control image that a person has looked at, kept as
// "control/<name>.png" under the test fixtures. A pixel whose channel differs by more
// than tolerance is a mismatch; up to allowed of them pass (font hinting moves a few).
// On a failure the drawing and an image of the mismatches are written to the
// screenshot folder as "<name>-drawn.png" and "<name>-difference.png". With
// QV_UPDATE_CONTROL_IMAGES set the drawing becomes the control image: commit it only
// after looking at it, saying why it changed.
::testing::AssertionResult MatchesControlImage(const QImage& drawn, const QString& name, int tolerance = 40,
                                               int allowed = 40);

// Real windows grabbed to PNG files in the screenshot folder, in the current theme.
class ScreenshotTest : public ThemeTest
{
protected:
    // Shows the window, grabs it and writes "<name>-<theme>.png".
    QImage Grab(QWidget& window, const QString& name);

    static double Lightness(const QImage& image, QPoint at) { return image.pixelColor(at).lightnessF(); }
    static void ExpectBackground(const QImage& image, QPoint at);
};

// The gallery: every window and dialog of the program, made fresh in each theme and
// written as "<window>-<theme>.png". A window joins it with one line in any window
// test file:
//   QV_GALLERY_WINDOW("AxisScaling", [] { return std::make_unique<TAxisScalingForm>(); });
// A window that draws (a chart) joins with a control image per theme instead: its
// picture must match "control/<window>-<theme>.png" (MatchesControlImage), so make it
// at a fixed size:
//   QV_GALLERY_CONTROL_WINDOW("ChartAxes", FixedSizeChart);
using TWindowMaker = std::function<std::unique_ptr<QWidget>()>;
struct TGalleryWindow
{
    QString Name;
    TWindowMaker Make;
    bool HasControlImage = false;
};
std::vector<TGalleryWindow>& GalleryWindows();
// A fresh window of the gallery entry of that name; none (and a failure) without one.
std::unique_ptr<QWidget> MakeGalleryWindow(const QString& name);
struct TGalleryEntry
{
    TGalleryEntry(const char* name, TWindowMaker make, bool hasControlImage = false);
};
#define QV_GALLERY_CONCAT2(a, b) a##b
#define QV_GALLERY_CONCAT(a, b) QV_GALLERY_CONCAT2(a, b)
#define QV_GALLERY_WINDOW(name, ...)                                                                      \
    static const ::qv::test::TGalleryEntry QV_GALLERY_CONCAT(qvGalleryEntry, __COUNTER__)(name, __VA_ARGS__)
#define QV_GALLERY_CONTROL_WINDOW(name, maker)                                                            \
    static const ::qv::test::TGalleryEntry QV_GALLERY_CONCAT(qvGalleryEntry, __COUNTER__)(name, maker, true)

// Driving a window. Each step fails the test (through its result) when the control is
// missing, hidden or disabled, as a user could not use it either.

// The one descendant of root of type T with that object name.
template <class T = QWidget>
T* Find(const QObject& root, const QString& name)
{
    const QList<T*> found = root.findChildren<T*>(name);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " controls named \"" << name.toStdString() << "\" under \""
                      << root.objectName().toStdString() << "\"";
        return nullptr;
    }
    return found.first();
}

// Whether a user could reach the control now: it exists, is enabled, and is not hidden
// inside a window that shows.
::testing::AssertionResult Usable(const QWidget* control);
// A left click in the middle of the control.
::testing::AssertionResult Click(QWidget* control);
// Replaces the control's text by typing (select all, then the keys), so validators
// and key handlers see what a user's keys give them.
::testing::AssertionResult Type(QWidget* control, const QString& text);
// Chooses the item of that text as a user's pick does (activated is raised).
::testing::AssertionResult Choose(QComboBox* combo, const QString& text);
// Makes the first row whose first column reads text the current, selected row, and
// reports it clicked.
::testing::AssertionResult Choose(QAbstractItemView* view, const QString& text);
// Serves the event loop until the task's completion ran; fails after timeoutMs.
::testing::AssertionResult WaitForTask(const TBindableTaskPtr& task, int timeoutMs = 20000);

// Closes a modal window the test could not close; each kind ends its own modal run.
void ForceClose(QWidget& modal);

// Runs step, which opens a modal window (a dialog, a form's ShowModal, a message box
// nobody captures), and hands that window to answer once it shows. Fails when step
// returned without opening one, or when the window is still open timeoutMs after the
// answer (it is then closed, so the test ends).
::testing::AssertionResult AnswerModal(const std::function<void()>& step,
                                       const std::function<void(QWidget& modal)>& answer, int timeoutMs = 20000);
// The same for a step that opens several modal windows one after the other, each
// answered in turn; a further one fails the test and is closed.
::testing::AssertionResult AnswerModals(const std::function<void()>& step,
                                        const std::vector<std::function<void(QWidget& modal)>>& answers,
                                        int timeoutMs = 20000);
// The answer that presses the message box's standard button.
std::function<void(QWidget&)> PressButton(QMessageBox::StandardButton button);

} // namespace qv::test
