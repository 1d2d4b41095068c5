#pragma once
// The base of every window of the program: re-applying the theme, and a first look at
// the dialog keys (Tab, arrows, Return, Escape) before the standard handling.

#include "Logging.BaseClasses.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
class QKeyEvent;
QT_END_NAMESPACE

namespace qv {

class TQuorvaneForm : public QWidget
{
    Q_OBJECT
public:
    explicit TQuorvaneForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // Re-applies the current theme to the window; overrides call the base first.
    virtual void ThemeChanged() {}

    // Offered each dialog key of the window first; Handled stops the standard handling.
    virtual void DoDialogKey(QKeyEvent& Msg, bool& Handled);

    // Whether key is one of the dialog keys offered to DoDialogKey.
    static bool IsDialogKey(int key);

    // The dialog-key hook: DoDialogKey, then the standard handling unless handled.
    // Returns whether the key was taken.
    bool CMDialogKey(QKeyEvent& Msg);
};

// A window with a logger named after its run-time class, made on its first use.
class TLoggingForm : public TQuorvaneForm
{
    Q_OBJECT
public:
    using TQuorvaneForm::TQuorvaneForm;

protected:
    ILoggerPtr GetLog() const { return FLog.Get(typeid(*this)); }

private:
    TLazyLogger FLog;
};

} // namespace qv
