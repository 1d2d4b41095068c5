#pragma once
// The program's plain message boxes, behind one seam: tests (and a headless run) take
// the messages instead of a modal box that nobody can close.

#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QMessageBox;
class QWidget;
QT_END_NAMESPACE

namespace qv::ZuDialogs {

enum class TMessageKind { mkInformation, mkWarning };

// Makes dialog a window of its own over owner (the active window when none) instead
// of its child: a window that goes while the dialog is open (the splash closing itself
// at start) then leaves the dialog whole, under its caller's hand. The dialog is
// application modal, kept above the owner and shown centred on it inside the screen.
void PlaceOver(QWidget& dialog, QWidget* owner);
// The window a dialog placed with PlaceOver shows over; none when there was none or it
// has gone.
QWidget* DialogOwner(const QWidget& dialog);

// The title of the program's message boxes: the one set, else the application's
// display name. The program sets its name here rather than as the display name, which
// the platform would append to every window's title.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// A message box with an OK button, modal over parent (the active window when none).
void ShowMessage(const QString& text, QWidget* parent = nullptr);
void ShowWarning(const QString& text, QWidget* parent = nullptr);

// Takes every message in place of the box; an empty sink restores the boxes. Returns
// the previous sink.
using TMessageSink = std::function<void(TMessageKind kind, const QString& text)>;
TMessageSink SetMessageSink(TMessageSink sink);

// Every message box of the program runs here: modally, answering the button that
// closed it (none when it was closed otherwise). Tests replace the runner to read the
// box and pick its answer; an empty runner restores the modal run. Returns the previous
// runner.
QAbstractButton* RunMessageBox(QMessageBox& box);
using TMessageBoxRunner = std::function<QAbstractButton*(QMessageBox& box)>;
TMessageBoxRunner SetMessageBoxRunner(TMessageBoxRunner runner);

} // namespace qv::ZuDialogs
