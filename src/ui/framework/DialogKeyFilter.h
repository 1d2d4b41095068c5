#pragma once

// One application-wide filter per kind of window: a dialog key goes first to the window
// (form or floating panel) that holds the receiving widget, before the focused control
// sees it. TWindow needs CMDialogKey(QKeyEvent&) and the Q_OBJECT macro.

#include "QuorvaneForm.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace qv {

template <class TWindow>
class TDialogKeyFilter final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto& key = static_cast<QKeyEvent&>(*event);
        if (!TQuorvaneForm::IsDialogKey(key.key()))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        auto* window = qobject_cast<TWindow*>(widget->window());
        if (!window)
            return false;
        // A key the control leaves goes on to its parents; offer it once, at the
        // window's focused control (or the window itself when none has the focus).
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        return widget == target && window->CMDialogKey(key);
    }
};

template <class TWindow>
void InstallDialogKeyFilter()
{
    static TDialogKeyFilter<TWindow>* filter = nullptr;
    if (!filter && qApp) {
        filter = new TDialogKeyFilter<TWindow>;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace qv
