#pragma once
// Windows that stand on their own beside the main window: a parentless top-level
// window (its own taskbar entry) with context help on F1 and on the caption's "?"
// button. Caption double-clicks are the window manager's.

#include "CancellableForm.h"

namespace qv {

class TTaskbarForm : public TCancellableForm
{
    Q_OBJECT
public:
    TTaskbarForm();

    // Opens the window's help page: by its class name, without a sub-topic. Windows
    // with pages pass the current page as the sub-topic.
    virtual void ShowHelp();

protected:
    bool event(QEvent* event) override;
};

} // namespace qv
