#pragma once
// The base of every window of the program: re-applying the theme, a first look at the
// dialog keys (Tab, arrows, Return, Escape) before the standard handling, and F1 for
// the window's help page.

#include "Logging.BaseClasses.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
class QEventLoop;
class QHideEvent;
class QKeyEvent;
QT_END_NAMESPACE

namespace qv {

// The result a modal window closes with; the values of the message boxes' answers.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrTryAgain = 10,
    mrContinue = 11,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

class TQuorvaneForm : public QWidget
{
    Q_OBJECT
public:
    explicit TQuorvaneForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~TQuorvaneForm() override;

    // Re-applies the current theme to the window; overrides call the base first.
    virtual void ThemeChanged() {}

    // Opens the window's help page (F1): the page of its class, else of the nearest base
    // class that has one. Windows with pages pass the current page as the sub-topic.
    virtual void ShowHelp();

    // Offered each dialog key of the window first; Handled stops the standard handling.
    virtual void DoDialogKey(QKeyEvent& Msg, bool& Handled);

    // Whether key is one of the dialog keys offered to DoDialogKey.
    static bool IsDialogKey(int key);

    // The dialog-key hook: DoDialogKey, then the standard handling unless handled.
    // Returns whether the key was taken.
    bool CMDialogKey(QKeyEvent& Msg);

    // Shows the window modally until a modal result is set or it is closed (mrCancel).
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // A result other than mrNone ends the modal run.
    void SetModalResult(int value);

    // Moves the window's centre onto the owner's, or onto the primary screen's work area
    // without one.
    void CentreOn(const QWidget* owner);

protected:
    void hideEvent(QHideEvent* event) override;
    // F1 reaches the innermost window of ours around the focus: a window docked in
    // another opens its own page.
    void keyPressEvent(QKeyEvent* event) override;
    // A window shown the first time with no place of its own opens on the screen's free
    // area (ZuGUICommon::PlaceInFreeArea).
    void showEvent(QShowEvent* event) override;

private:
    bool FPlaced = false;
    int FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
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
