#include "TaskbarForm.h"

#include "HelpLinks.h"
#include "Logger.h"

#include <QEvent>
#include <QShortcut>
#include <QWhatsThis>

namespace qv {

TTaskbarForm::TTaskbarForm()
    : TCancellableForm(nullptr, Qt::Window | Qt::WindowContextHelpButtonHint)
{
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(); });
}

void TTaskbarForm::ShowHelp() { HelpLinks::ShowHelp(ClassNameOf(typeid(*this))); }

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
