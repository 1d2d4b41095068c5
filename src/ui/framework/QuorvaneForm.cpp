/*
 * Runs a window modally through a nested event loop and gives it F1 help, a dialog-key hook and a
 * first position. ShowModal publishes its loop in FModalLoop while it waits; hiding the window or
 * destroying it quits that loop. SetModalResult therefore only stores the result and hides,
 * leaving hideEvent to end the wait.
 */
#include "QuorvaneForm.h"

#include "DialogKeyFilter.h"
#include "HelpLinks.h"
#include "Logger.h"
#include "ZuGUICommon.h"

#include <QApplication>
#include <QHideEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

namespace qv {

TQuorvaneForm::TQuorvaneForm(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    InstallDialogKeyFilter<TQuorvaneForm>();
}

void TQuorvaneForm::DoDialogKey(QKeyEvent& /*Msg*/, bool& /*Handled*/) {}

void TQuorvaneForm::ShowHelp()
{
    // The run-time type also names a class without its own meta-object, which the walk below would
    // skip.
    const QString own = ClassNameOf(typeid(*this));
    if (HelpLinks::FindHelpPage(own, {}).isEmpty()) {
        // A window without a page of its own is explained by its kind's page (a chart
        // window by the charts' page).
        for (const QMetaObject* m = metaObject(); m; m = m->superClass()) {
            QString name = QString::fromLatin1(m->className());
            // Drops the namespace: "qv::TLoggingForm" has its last colon at 3, so the name starts
            // at 4; without a colon, -1 + 1 keeps it whole.
            name = name.mid(name.lastIndexOf(u':') + 1);
            if (const QString page = HelpLinks::FindHelpPage(name, {}); !page.isEmpty()) {
                HelpLinks::ShowHelpPage(page);
                return;
            }
        }
    }
    HelpLinks::ShowHelp(own);
}

void TQuorvaneForm::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::HelpContents)) {
        ShowHelp();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TQuorvaneForm::IsDialogKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool TQuorvaneForm::CMDialogKey(QKeyEvent& Msg)
{
    bool handled = false;
    DoDialogKey(Msg, handled);
    return handled;
}

TQuorvaneForm::~TQuorvaneForm()
{
    // Lets ShowModal return when the window is deleted during its own modal run.
    if (FModalLoop)
        FModalLoop->quit();
}

int TQuorvaneForm::ShowModal()
{
    FModalResult = mrNone;
    // Modality takes effect only when the window is shown.
    if (isVisible())
        hide();
    const Qt::WindowModality previous = windowModality();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    QPointer<TQuorvaneForm> self(this);
    show();
    // Showing may already have set a result or hidden the window; a quit before exec is lost, so
    // the loop would then wait forever.
    if (FModalResult == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The window was deleted meanwhile, so no member may be touched from here on.
    if (!self)
        return mrCancel;
    FModalLoop = nullptr;
    if (FModalResult == mrNone)
        FModalResult = mrCancel;
    hide();
    setWindowModality(previous);
    return FModalResult;
}

void TQuorvaneForm::SetModalResult(int value)
{
    FModalResult = value;
    if (value != mrNone && FModalLoop)
        hide();
}

void TQuorvaneForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and must not end the run.
    if (FModalLoop && !event->spontaneous())
        FModalLoop->quit();
}

void TQuorvaneForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FPlaced || !isWindow() || event->spontaneous())
        return;
    FPlaced = true;
    const Qt::WindowType type = windowType();
    // An explicit move, such as CentreOn before showing, sets WA_Moved and keeps its position.
    if (!testAttribute(Qt::WA_Moved) && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
        ZuGUICommon::PlaceInFreeArea(*this);
}

void TQuorvaneForm::CentreOn(const QWidget* owner)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = owner ? owner->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    if (!area.isValid())
        return;
    QRect frame = frameGeometry();
    // A 400x300 window over a 1000x800 owner at (0, 0) lands at (300, 250).
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

} // namespace qv
