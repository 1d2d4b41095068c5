#pragma once
// Windows that stand on their own beside the main window: a parentless top-level
// window (its own taskbar entry) with context help on the caption's "?" button as on
// F1. Caption double-clicks are the window manager's.

#include "CancellableForm.h"

namespace qv {

class TTaskbarForm : public TCancellableForm
{
    Q_OBJECT
public:
    TTaskbarForm();

protected:
    bool event(QEvent* event) override;
};

} // namespace qv
