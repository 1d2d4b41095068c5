/*
 * Shows message boxes and places dialogs over their owner window, with replaceable hooks for both.
 * A message goes to the sink if one is set; otherwise a box is built, tied to its owner by
 * PlaceOver and run through RunMessageBox, where a runner can take over in turn. The sink, the
 * runner and the title are state shared by the whole process and stay set until replaced.
 */
#include "ZuDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace qv::ZuDialogs {

namespace {

TMessageSink& Sink()
{
    // A local static is built at first use, so the hook can be set from other static initialisers
    // whatever their order.
    static TMessageSink sink;
    return sink;
}

TMessageBoxRunner& Runner()
{
    static TMessageBoxRunner runner;
    return runner;
}

QString& Title()
{
    static QString title;
    return title;
}

// The dialog's link to the window it shows over, a child of the dialog.
class TDialogOwner final : public QObject
{
public:
    TDialogOwner(QWidget& dialog, QWidget* owner) : QObject(&dialog), FDialog(dialog), FOwner(owner)
    {
        setObjectName(QStringLiteral("DialogOwner"));
        dialog.installEventFilter(this);
    }
    QWidget* Owner() const { return FOwner.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &FDialog && event->type() == QEvent::Show) {
            // The native window handles are looked up only now, since a dialog may have none
            // before it is shown.
            if (QWindow* window = FDialog.windowHandle(); window && FOwner && FOwner->windowHandle())
                window->setTransientParent(FOwner->windowHandle());
            // The box takes its size as it shows.
            QTimer::singleShot(0, this, [this] { Centre(); });
        }
        // The event is only observed; returning true would keep the dialog from handling its own
        // Show.
        return false;
    }

private:
    void Centre()
    {
        const QScreen* screen = FOwner ? FOwner->screen() : FDialog.screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        QRect frame = FDialog.frameGeometry();
        frame.moveCenter(FOwner && FOwner->isVisible() ? FOwner->frameGeometry().center() : area.center());
        // Right and bottom are limited before left and top, so a dialog larger than the screen
        // keeps its top left corner visible. On an area from 0 to 1919, a frame 2000 wide first
        // moves to -80, then back to 0.
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
        FDialog.move(frame.topLeft());
    }

    QWidget& FDialog;
    QPointer<QWidget> FOwner;
};

void Show(TMessageKind kind, const QString& text, QWidget* parent)
{
    if (Sink()) {
        Sink()(kind, text);
        return;
    }
    QMessageBox box(kind == TMessageKind::mkWarning ? QMessageBox::Warning : QMessageBox::Information,
                    ApplicationTitle(), text, QMessageBox::Ok);
    PlaceOver(box, parent);
    RunMessageBox(box);
}

} // namespace

void PlaceOver(QWidget& dialog, QWidget* owner)
{
    if (!owner)
        owner = QApplication::activeWindow();
    if (owner)
        owner = owner->window();
    if (owner == &dialog)
        owner = nullptr;
    // Call this before the dialog is shown, because the link acts on the Show event. The dialog
    // owns the link and deletes it.
    dialog.setWindowModality(Qt::ApplicationModal);
    new TDialogOwner(dialog, owner);
}

QWidget* DialogOwner(const QWidget& dialog)
{
    // TDialogOwner declares no meta object of its own, so the object name is what tells the link
    // from the dialog's other children.
    const auto* link = dialog.findChild<const TDialogOwner*>(QStringLiteral("DialogOwner"), Qt::FindDirectChildrenOnly);
    return link ? link->Owner() : nullptr;
}

QString ApplicationTitle() { return Title().isEmpty() ? QApplication::applicationDisplayName() : Title(); }

void SetApplicationTitle(const QString& title) { Title() = title; }

void ShowMessage(const QString& text, QWidget* parent) { Show(TMessageKind::mkInformation, text, parent); }
void ShowWarning(const QString& text, QWidget* parent) { Show(TMessageKind::mkWarning, text, parent); }

TMessageSink SetMessageSink(TMessageSink sink)
{
    TMessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

QAbstractButton* RunMessageBox(QMessageBox& box)
{
    if (Runner())
        return Runner()(box);
    box.exec();
    return box.clickedButton();
}

TMessageBoxRunner SetMessageBoxRunner(TMessageBoxRunner runner)
{
    TMessageBoxRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

} // namespace qv::ZuDialogs
