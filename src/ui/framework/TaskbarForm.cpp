#include "TaskbarForm.h"

#include <QEvent>
#include <QWhatsThis>

namespace qv {

TTaskbarForm::TTaskbarForm()
    : TCancellableForm(nullptr, Qt::Window | Qt::WindowContextHelpButtonHint)
{
}

bool TTaskbarForm::event(QEvent* event)
{
    // The caption's "?" button: the page of the window, not the what's-this mode.
    if (event->type() == QEvent::EnterWhatsThisMode) {
        QWhatsThis::leaveWhatsThisMode();
        ShowHelp();
        return true;
    }
    return TCancellableForm::event(event);
}

} // namespace qv
