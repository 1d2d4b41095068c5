#pragma once
// The splash shown while the main window is built: a frameless window that closes
// itself after its timer, whatever start-up is doing, or as soon as a modal window
// shows (a question to the user comes above it), and frees itself when closed.

#include "QuorvaneForm.h"

QT_BEGIN_NAMESPACE
class QLabel;
class QTimer;
QT_END_NAMESPACE

namespace qv {

class TfrmLogo final : public TQuorvaneForm
{
    Q_OBJECT
public:
    explicit TfrmLogo(int closeAfterMs = 5000, QWidget* parent = nullptr);

    void CloseTimerTimer();
    void ThemeChanged() override;
    QTimer& CloseTimer() const { return *FCloseTimer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* FImgLogo = nullptr;
    QTimer* FCloseTimer = nullptr;
};

} // namespace qv
