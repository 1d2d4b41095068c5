/*
 * Shows alert windows one after another, each for its display time and a short fade. Present
 * starts the display timer, which starts the fade timer; fading out and closing both end in
 * Finish, whose Finished signal makes the queue drop its head and present the next. The queue owns
 * its windows, and FInProgress marks that the head is on screen.
 */
#include "AlertPopup.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

TAlertPopup::TAlertPopup(const QString& html, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("AlertPopup"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    // A plain widget draws its style-sheet frame only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    FText = new QLabel(this);
    FText->setTextFormat(Qt::RichText);
    FText->setText(html);
    FText->setAlignment(Qt::AlignCenter);
    layout->addWidget(FText);
    setStyleSheet(QStringLiteral("#AlertPopup { border: 1px solid palette(dark); background: palette(window); }"));
    adjustSize();

    FDisplayTimer = new QTimer(this);
    FDisplayTimer->setSingleShot(true);
    // A coarse timer may end the display a twentieth early.
    FDisplayTimer->setTimerType(Qt::PreciseTimer);
    connect(FDisplayTimer, &QTimer::timeout, this, [this] { FFadeTimer->start(); });
    FFadeTimer = new QTimer(this);
    FFadeTimer->setInterval(FadeStepMs);
    connect(FFadeTimer, &QTimer::timeout, this, &TAlertPopup::FadeStep);
}

QString TAlertPopup::Html() const
{
    return FText->text();
}

void TAlertPopup::Present()
{
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside: on a 1920 wide area at 0, a 300 wide window
        // goes to 1919 - 300 - 16 = 1603.
        move(area.right() - width() - 16, area.bottom() - height() - 16);
    }
    FOpacity = 1.0;
    setWindowOpacity(FOpacity);
    show();
    if (QGuiApplication::platformName() != u"offscreen")
        raise();
    FDisplayTimer->start(FDisplayTimeMs);
}

void TAlertPopup::FadeStep()
{
    // Counted here: a platform without window opacity may not keep the value.
    FOpacity -= static_cast<double>(FadeStepMs) / FadeTimeMs;
    // Each step takes 10 / 50 = 0.2, so the fifth ends the fade. Rounding can leave a tiny
    // remainder above zero, which the threshold absorbs; a test against 0 could cost a sixth step.
    if (FOpacity > 0.001) {
        setWindowOpacity(FOpacity);
        return;
    }
    FFadeTimer->stop();
    // Hiding does not run closeEvent, so Finish has to be called here.
    hide();
    Finish();
}

void TAlertPopup::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    close();
}

void TAlertPopup::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Stopped so that a click during the display or the fade leaves no timer working on a closed
    // window.
    FDisplayTimer->stop();
    FFadeTimer->stop();
    Finish();
}

void TAlertPopup::Finish()
{
    if (FFinished)
        return;
    // Set before the signal, so a close that follows the fade, or comes from a listener, does not
    // announce the end twice.
    FFinished = true;
    emit Finished();
}

TPopupQueue::~TPopupQueue()
{
    Flush();
}

void TPopupQueue::Enqueue(std::unique_ptr<TAlertPopup> popup)
{
    if (FFlushing)
        return;
    TAlertPopup* raw = popup.get();
    connect(raw, &TAlertPopup::Finished, this, [this, raw] {
        // Only the head may advance the queue; HeadFinished removes the front window whichever one
        // sent the signal.
        if (!FQueue.empty() && FQueue.front().get() == raw)
            HeadFinished();
    });
    FQueue.push_back(std::move(popup));
    QueueChanged();
}

TAlertPopup* TPopupQueue::Current() const
{
    return FInProgress && !FQueue.empty() ? FQueue.front().get() : nullptr;
}

void TPopupQueue::QueueChanged()
{
    if (FFlushing || FInProgress || FQueue.empty())
        return;
    FInProgress = true;
    TAlertPopup* head = FQueue.front().get();
    head->Present();
    emit Shown(head);
}

void TPopupQueue::HeadFinished()
{
    // Cleared first, or QueueChanged would return without showing the next window.
    FInProgress = false;
    // The window is inside its own signal: it goes once control is back in the event loop.
    FQueue.front().release()->deleteLater();
    FQueue.pop_front();
    QueueChanged();
}

int TPopupQueue::Flush()
{
    // While this is set Enqueue discards new windows, so a listener reacting to a close cannot
    // alter the deque during the loop.
    FFlushing = true;
    const int count = static_cast<int>(FQueue.size());
    for (auto& popup : FQueue) {
        // Without this, close() would reach HeadFinished through Finished and pop the deque while
        // it is being walked.
        popup->disconnect(this);
        if (popup->isVisible())
            popup->close();
    }
    FQueue.clear();
    FInProgress = false;
    FFlushing = false;
    return count;
}

} // namespace qv
