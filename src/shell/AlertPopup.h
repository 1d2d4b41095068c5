#pragma once
// The program's own desktop alert: a small frameless window above all others showing
// one rich-text message for a while, then fading out; and the queue that shows such
// windows one at a time, in order.

#include <QWidget>

#include <deque>
#include <memory>

class QLabel;
class QTimer;

namespace qv {

class TAlertPopup final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DefaultDisplayTimeMs = 2000;
    static constexpr int FadeTimeMs = 50;
    static constexpr int FadeStepMs = 10;

    // html is shown as it is: callers escape every text they put into it.
    explicit TAlertPopup(const QString& html, QWidget* parent = nullptr);

    QString Html() const;
    void SetDisplayTime(int ms) { FDisplayTimeMs = ms; }
    // Shows the window at the bottom right of the screen and starts its display time.
    void Present();

signals:
    // The window closed or hid itself.
    void Finished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FadeStep();
    void Finish();

    QLabel* FText = nullptr;
    QTimer* FDisplayTimer = nullptr;
    QTimer* FFadeTimer = nullptr;
    int FDisplayTimeMs = DefaultDisplayTimeMs;
    double FOpacity = 1.0;
    bool FFinished = false;
};

class TPopupQueue final : public QObject
{
    Q_OBJECT
public:
    TPopupQueue() = default;
    ~TPopupQueue() override;

    void Enqueue(std::unique_ptr<TAlertPopup> popup);
    // The window on screen, else null.
    TAlertPopup* Current() const;
    int Count() const { return static_cast<int>(FQueue.size()); }
    // Detaches every window, closes the one on screen and frees them all; returns how
    // many were queued.
    int Flush();

signals:
    // A window came on screen.
    void Shown(qv::TAlertPopup* popup);

private:
    void QueueChanged();
    void HeadFinished();

    std::deque<std::unique_ptr<TAlertPopup>> FQueue;
    bool FInProgress = false;
    bool FFlushing = false;
};

} // namespace qv
