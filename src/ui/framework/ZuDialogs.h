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
