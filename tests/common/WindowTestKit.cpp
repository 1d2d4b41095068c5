/*
 * Drives windows in tests and judges what they draw. A capture object swaps the program's message
 * sink and box runner for its own and puts the old ones back when it dies, while the theme fixture
 * resets global theme state around each test. Gallery entries register themselves in one shared
 * list during static initialisation, and tests later make windows from it by name. The steps that
 * act on a control ask Usable first and return an assertion result instead of throwing. Modal
 * windows block their caller, so a timer running inside their event loop answers or closes them.
 */
#include "WindowTestKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTest>
#include <QTimer>

#include "QuorvaneForm.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qv::test {

// Buttons of the program's own carry NoButton, which is zero, so they add nothing to the union; a
// box with only such buttons gives an empty set.
QMessageBox::StandardButtons TCapturedBox::Standard() const
{
    QMessageBox::StandardButtons all;
    for (const TCapturedButton& b : Buttons)
        all |= b.Standard;
    return all;
}

// Asking for NoButton gives the text of the first button of the program's own, since those are
// recorded under that value.
QString TCapturedBox::TextOf(QMessageBox::StandardButton button) const
{
    for (const TCapturedButton& b : Buttons)
        if (b.Standard == button)
            return b.Text;
    return {};
}

// Each setter hands back what was installed before, and that is kept for the destructor. The
// lambdas hold this, so the object must stay at its address while installed. Nested captures have
// to end in reverse order, or an older one would be put back after its own end.
TMessageCapture::TMessageCapture()
    : FPrevious(ZuDialogs::SetMessageSink([this](ZuDialogs::TMessageKind kind, const QString& text) {
          (kind == ZuDialogs::TMessageKind::mkWarning ? Warnings : Messages).append(text);
      }))
    , FPreviousRunner(ZuDialogs::SetMessageBoxRunner([this](QMessageBox& box) { return Take(box); }))
{
}

TMessageCapture::~TMessageCapture()
{
    ZuDialogs::SetMessageSink(std::move(FPrevious));
    ZuDialogs::SetMessageBoxRunner(std::move(FPreviousRunner));
}

// The button is looked up when a box arrives, not now, so one call serves each later box. A box
// without that button gets a null answer.
void TMessageCapture::AnswerWith(QMessageBox::StandardButton button)
{
    Answer = [button](QMessageBox& box) -> QAbstractButton* { return box.button(button); };
}

// The text is compared whole, so an "&" that marks a shortcut has to be part of it. The first
// match wins, and no match gives null.
void TMessageCapture::AnswerWith(const QString& text)
{
    Answer = [text](QMessageBox& box) -> QAbstractButton* {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    };
}

// Records the box before choosing the answer, so Boxes holds it even when Answer finds no button.
// The result goes back to the runner's caller as the pressed button.
QAbstractButton* TMessageCapture::Take(QMessageBox& box)
{
    TCapturedBox captured{box.icon(), box.windowTitle(), box.text(), {},
                          box.parentWidget() ? box.parentWidget() : ZuDialogs::DialogOwner(box)};
    for (QAbstractButton* b : box.buttons())
        captured.Buttons.append({box.standardButton(b), b->text()});
    Boxes.append(captured);
    // A set Answer has the last word, even when it returns null; the first button is the fallback
    // only while Answer is empty.
    if (Answer)
        return Answer(box);
    return box.buttons().isEmpty() ? nullptr : box.buttons().first();
}

// The reader that reports no preference has to be in place while Initialise runs, so that the
// machine's own dark mode cannot decide the theme of a test. An empty reader replaces it
// afterwards.
void ThemeTest::Reset()
{
    TQuorvaneThemes::SetStyleApplier({});
    TQuorvaneThemes::SetDesktopDarkModeReader([] { return std::optional<bool>(); });
    TQuorvaneThemes::Initialise(nullptr);
    TQuorvaneThemes::SetDesktopDarkModeReader({});
}

QString ThemeFileName()
{
    QString theme = TQuorvaneThemes::CurrentTheme().Name;
    theme.remove(u' ');
    return theme;
}

// A failed write marks the test as failed but does not stop it, and the path is returned either
// way.
QString SaveScreenshot(const QImage& image, const QString& name)
{
    const QString file = QDir(ScreenshotFolder()).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return file;
}

// The exposure check does not end the test when it fails: the grab still happens and the window is
// hidden again.
QImage GrabWindow(QWidget& window)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window)) << window.objectName().toStdString();
    const QImage image = window.grab().toImage();
    window.hide();
    return image;
}

QImage ScreenshotTest::Grab(QWidget& window, const QString& name)
{
    const QImage image = GrabWindow(window);
    SaveScreenshot(image, name + u'-' + ThemeFileName());
    return image;
}

// The two bounds leave a gap on purpose-neutral ground: a lightness of 0.45 fails in dark and
// light themes alike, so a half-themed background does not pass.
void ScreenshotTest::ExpectBackground(const QImage& image, QPoint at)
{
    const double l = Lightness(image, at);
    if (TQuorvaneThemes::IsDarkMode())
        EXPECT_LT(l, 0.3) << TQuorvaneThemes::CurrentTheme().Name.toStdString();
    else
        EXPECT_GT(l, 0.6) << TQuorvaneThemes::CurrentTheme().Name.toStdString();
}

// The list is a local static because entries in other source files add to it before main starts.
// It is built on the first call, whichever file's initialisers run first.
std::vector<TGalleryWindow>& GalleryWindows()
{
    static std::vector<TGalleryWindow> windows;
    return windows;
}

// With two entries of one name, the first registered is made. The failure does not throw, so
// callers must cope with a null window.
std::unique_ptr<QWidget> MakeGalleryWindow(const QString& name)
{
    for (const TGalleryWindow& entry : GalleryWindows())
        if (entry.Name == name)
            return entry.Make();
    ADD_FAILURE() << "no window \"" << name.toStdString() << "\" in the gallery";
    return nullptr;
}

TGalleryEntry::TGalleryEntry(const char* name, TWindowMaker make, bool hasControlImage)
{
    GalleryWindows().push_back({QString::fromUtf8(name), std::move(make), hasControlImage});
}

namespace {

// Turns each sRGB channel back into linear light before weighting it. The weights add up to 1, so
// black gives 0 and white gives 1.
double RelativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The largest single channel difference, not a sum: (10, 20, 30) against (15, 20, 60) gives 30.
// Alpha is ignored.
int ChannelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

// The lighter colour goes on top, so the order of the arguments does not matter. White on black
// gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double StrongestContrast(const QImage& image, const QColor& background)
{
    const QRgb back = background.rgb();
    QRgb strongest = back;
    // Starting below zero lets the first pixel count even when it equals the background. An image
    // without pixels leaves strongest at the background, for a ratio of 1.
    int distance = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb p = image.pixel(x, y); ChannelDistance(p, back) > distance) {
                distance = ChannelDistance(p, back);
                strongest = p;
            }
    return ContrastRatio(QColor(strongest), background);
}

::testing::AssertionResult MatchesControlImage(const QImage& drawn, const QString& name, int tolerance, int allowed)
{
    const QString control = QDir(FixturesDir()).filePath(QStringLiteral("control/") + name + QStringLiteral(".png"));
    // Both images are brought to one format, so the comparison sees colour values and not
    // differences in how they are stored.
    const QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    // In this mode nothing is compared: the drawing is written over the control image, and only a
    // failed write fails the test.
    if (qEnvironmentVariableIsSet("QV_UPDATE_CONTROL_IMAGES")) {
        QDir().mkpath(QFileInfo(control).path());
        if (!image.save(control))
            return ::testing::AssertionFailure() << "cannot write " << control.toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage expected = QImage(control).convertToFormat(QImage::Format_RGB32);
    // The common way out for a failed comparison: it saves the drawing first, so the path named in
    // the message has a picture to look at.
    const auto keep = [&](const std::string& what) {
        SaveScreenshot(image, name + QStringLiteral("-drawn"));
        return ::testing::AssertionFailure() << name.toStdString() << ": " << what << " (the drawing is "
                                             << QDir(ScreenshotFolder()).filePath(name + "-drawn.png").toStdString()
                                             << ")";
    };
    // Tested before the size, so an absent or unreadable control image gets its own message
    // instead of a size mismatch.
    if (expected.isNull())
        return keep("no control image; look at the drawing and keep it with QV_UPDATE_CONTROL_IMAGES=1");
    // The loop below reads both images at the same coordinates, so equal sizes are a precondition
    // for it.
    if (expected.size() != image.size())
        return keep("the drawing's size differs from the control image's");
    QImage difference(image.size(), QImage::Format_RGB32);
    difference.fill(Qt::white);
    int mismatched = 0;
    // With a tolerance of 40, a channel of 100 against 140 still passes and 100 against 141
    // counts. Mismatches turn red on the white difference image.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ChannelDistance(image.pixel(x, y), expected.pixel(x, y)) > tolerance) {
                ++mismatched;
                difference.setPixel(x, y, qRgb(255, 0, 0));
            }
    // The limit itself passes: with allowed at 40, 40 mismatches succeed and 41 fail. The
    // difference image is written only past this point.
    if (mismatched <= allowed)
        return ::testing::AssertionSuccess();
    SaveScreenshot(difference, name + QStringLiteral("-difference"));
    return keep(std::to_string(mismatched) + " pixels differ from the control image");
}

namespace {

// Names a control for failure messages: its object name in quotes or, without one, its class name,
// so an unnamed control can still be told apart.
std::string Describe(const QWidget* control)
{
    if (!control)
        return "no control";
    const QString name = control->objectName();
    return (name.isEmpty() ? QStringLiteral("an unnamed ") + control->metaObject()->className()
                           : QStringLiteral("\"%1\"").arg(name))
        .toStdString();
}

} // namespace

::testing::AssertionResult Usable(const QWidget* control)
{
    if (!control)
        return ::testing::AssertionFailure() << "no control";
    if (!control->isEnabled())
        return ::testing::AssertionFailure() << Describe(control) << " is disabled";
    // Visibility counts only when the window itself shows, so a test may drive a window it never
    // showed. A control on a hidden page of a visible window is refused.
    if (control->window()->isVisible() && !control->isVisible())
        return ::testing::AssertionFailure() << Describe(control) << " is hidden";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Click(QWidget* control)
{
    if (::testing::AssertionResult usable = Usable(control); !usable)
        return usable;
    // A button takes the click wherever its style draws it (a check box's box and label
    // need not fill the widget), so it is clicked as the button it is.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->click();
    else
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Type(QWidget* control, const QString& text)
{
    if (::testing::AssertionResult usable = Usable(control); !usable)
        return usable;
    // Select all and Backspace run before the new keys, so an empty text clears the control
    // instead of leaving the old content.
    control->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Backspace);
    QTest::keyClicks(control, text);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Choose(QComboBox* combo, const QString& text)
{
    if (::testing::AssertionResult usable = Usable(combo); !usable)
        return usable;
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index < 0)
        return ::testing::AssertionFailure() << Describe(combo) << " has no item \"" << text.toStdString() << "\"";
    // Setting the index does not raise activated, which Qt keeps for a user's pick, so both
    // signals are emitted by hand. They are raised even when the item was already current.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    emit combo->textActivated(text);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Choose(QAbstractItemView* view, const QString& text)
{
    if (::testing::AssertionResult usable = Usable(view); !usable)
        return usable;
    QAbstractItemModel* model = view->model();
    // The search starts at the view's root index and goes down into child rows, stopping at the
    // first hit. A view without a model counts as having no such row.
    const QModelIndexList hits =
        model ? model->match(model->index(0, 0, view->rootIndex()), Qt::DisplayRole, text, 1,
                             Qt::MatchExactly | Qt::MatchRecursive)
              : QModelIndexList();
    if (hits.isEmpty())
        return ::testing::AssertionFailure() << Describe(view) << " has no row \"" << text.toStdString() << "\"";
    const QModelIndex hit = hits.first();
    // The selection model would accept a disabled row from code, so the flag is checked here as
    // the mouse would respect it.
    if (!(model->flags(hit) & Qt::ItemIsEnabled))
        return ::testing::AssertionFailure() << "row \"" << text.toStdString() << "\" is disabled";
    view->scrollTo(hit);
    // Replaces the earlier selection with the whole row. This does not raise clicked, so the
    // signal follows by hand, after the selection its handlers may read.
    view->selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit view->clicked(hit);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WaitForTask(const TBindableTaskPtr& task, int timeoutMs)
{
    if (!task)
        return ::testing::AssertionFailure() << "no task";
    // The wait keeps handling events between checks, so work queued to this thread can run while
    // the task finishes.
    if (!QTest::qWaitFor([&task] { return task->Finished(); }, timeoutMs))
        return ::testing::AssertionFailure() << "the bound task did not finish within " << timeoutMs << " ms";
    return ::testing::AssertionSuccess();
}

void ForceClose(QWidget& modal)
{
    // Message boxes are dialogs too and end here with reject, while a form ends through its modal
    // result.
    if (auto* dialog = qobject_cast<QDialog*>(&modal))
        dialog->reject();
    else if (auto* form = qobject_cast<TQuorvaneForm*>(&modal))
        form->SetModalResult(mrCancel);
    else
        modal.close();
}

::testing::AssertionResult AnswerModal(const std::function<void()>& step,
                                       const std::function<void(QWidget& modal)>& answer, int timeoutMs)
{
    return AnswerModals(step, {answer}, timeoutMs);
}

::testing::AssertionResult AnswerModals(const std::function<void()>& step,
                                        const std::vector<std::function<void(QWidget& modal)>>& answers, int timeoutMs)
{
    // A modal window already open when the step starts belongs to the caller and must be neither
    // answered nor closed.
    const QPointer<QWidget> before = QApplication::activeModalWidget();
    // A guarded pointer turns null when its window is deleted, so a new window that lands at the
    // same address is still seen as fresh.
    QPointer<QWidget> last; // the window answered last
    size_t answered = 0;
    bool forced = false;
    QElapsedTimer sinceAnswer;
    QTimer watch;
    watch.setInterval(5);
    // Runs inside the event loop of the modal window, while step is still blocked. It captures
    // locals by reference, which holds because the timer dies with this function.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool fresh = modal && modal != before && modal != last && modal->isVisible();
        if (fresh && answered < answers.size()) {
            // The window, the clock and the count are all updated before the answer runs. If the
            // answer opens a modal window itself, the timer fires again within it and hands that
            // window to the next answer.
            last = modal;
            sinceAnswer.start();
            answers[answered++](*modal);
            return;
        }
        // A window left open (an answer that did not close it, or one more than the
        // test expected) is closed, so the step returns.
        QWidget* open = fresh ? modal : (last && last->isVisible() ? last.data() : nullptr);
        // A surplus window is closed at once, an answered one only after timeoutMs. With two
        // answers, a third window finds answered at 2 and is forced shut on the next tick.
        if (open && (fresh || sinceAnswer.elapsed() > timeoutMs)) {
            forced = true;
            ForceClose(*open);
        }
    });
    watch.start();
    step();
    watch.stop();
    // Too few windows is reported before a forced close, since the answers not used explain more
    // about what the step did.
    if (answered < answers.size())
        return ::testing::AssertionFailure() << "the step opened " << answered << " of " << answers.size()
                                             << " modal windows";
    if (forced)
        return ::testing::AssertionFailure() << "a modal window stayed open after its answer, or one more opened";
    return ::testing::AssertionSuccess();
}

// Without a matching button the window is closed after the failure is noted, so that the blocked
// step can go on.
std::function<void(QWidget&)> PressButton(QMessageBox::StandardButton button)
{
    return [button](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QAbstractButton* pressed = box ? box->button(button) : nullptr;
        EXPECT_TRUE(pressed) << "the modal window is no message box with that button";
        if (pressed)
            EXPECT_TRUE(Click(pressed));
        else
            modal.close();
    };
}

} // namespace qv::test
