#include "ZuGUI.Utils.h"

#include "QuorvaneForm.h"

#include <QGuiApplication>
#include <QScreen>

namespace qv {

QWidget* TGUI::NewForm(const QString& Title, QWidget* Owner)
{
    auto* form = new TQuorvaneForm(Owner, Qt::Window);
    form->setWindowTitle(Title);
    if (!Owner)
        form->setAttribute(Qt::WA_DeleteOnClose);
    // Centred now for the default size; a caller that resizes it centres again.
    const QRect area = Owner ? Owner->frameGeometry()
                             : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                 : QRect());
    if (area.isValid()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(area.center());
        form->move(frame.topLeft());
    }
    return form;
}

} // namespace qv
