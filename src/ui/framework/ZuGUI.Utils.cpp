#include "ZuGUI.Utils.h"

#include "QuorvaneForm.h"

namespace qv {

QWidget* TGUI::NewForm(const QString& Title, QWidget* Owner)
{
    auto* form = new TQuorvaneForm(Owner, Qt::Window);
    form->setWindowTitle(Title);
    if (!Owner)
        form->setAttribute(Qt::WA_DeleteOnClose);
    // Centred now for the default size; a caller that resizes it centres again.
    form->CentreOn(Owner);
    return form;
}

} // namespace qv
