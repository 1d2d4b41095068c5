/*
 * Shows a framed caption and a turning wheel over another widget while something is awaited.
 * SetShown starts or stops the wheel's timer and, when showing, sizes, centres and raises the
 * panel before it becomes visible. An event filter on the covered widget centres it again after a
 * move or resize.
 */
#include "LoadingPanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace qv {

// Eight spokes, the brightest one moving round.
class TLoadingPanel::TWheel : public QWidget
{
public:
    explicit TWheel(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this))
    {
        // The spokes reach 10 pixels from the middle, so 24 by 24 leaves room for their round
        // ends.
        setFixedSize(24, 24);
        FTimer->setInterval(100);
        connect(FTimer, &QTimer::timeout, this, [this] {
            // Eight steps of 100 ms make one turn in 0.8 seconds.
            FStep = (FStep + 1) % 8;
            update();
        });
    }
    void SetTurning(bool turning) { turning ? FTimer->start() : FTimer->stop(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        const QColor ink = palette().color(QPalette::ToolTipText);
        for (int i = 0; i < 8; ++i) {
            QColor c = ink;
            // The spoke at FStep gets full opacity, the next one round 0.15 + 0.85 * 0.7 = 0.745,
            // and so on down to 0.235 for the last. Adding 8 keeps the remainder from going
            // negative.
            c.setAlphaF(0.15 + 0.85 * ((i + 8 - FStep) % 8 == 0 ? 1.0 : (8 - (i + 8 - FStep) % 8) / 10.0));
            p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -5), QPointF(0, -10));
            p.rotate(45);
        }
    }

private:
    QTimer* FTimer;
    int FStep = 0;
};

TLoadingPanel::TLoadingPanel(QWidget* parent, QWidget* covered, const QString& caption)
    : QFrame(parent), FCovered(covered), FCaption(new QLabel(caption, this)), FWheel(new TWheel(this))
{
    setObjectName(QStringLiteral("pnlProgress"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    FCaption->setObjectName(QStringLiteral("lblProgress"));
    QFont bold = FCaption->font();
    bold.setBold(true);
    FCaption->setFont(bold);
    FCaption->setForegroundRole(QPalette::ToolTipText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(FWheel);
    layout->addWidget(FCaption);
    if (covered)
        covered->installEventFilter(this);
    // A child that is not hidden explicitly would appear together with its parent.
    hide();
}

void TLoadingPanel::SetCaption(const QString& caption)
{
    FCaption->setText(caption);
    // A new caption changes the width, so a visible panel has to be centred again; a hidden one is
    // centred when shown.
    adjustSize();
    if (isVisible())
        Centre();
}

QString TLoadingPanel::Caption() const { return FCaption->text(); }

void TLoadingPanel::SetShown(bool shown)
{
    FWheel->SetTurning(shown);
    if (shown) {
        adjustSize();
        Centre();
        raise();
    }
    setVisible(shown);
}

void TLoadingPanel::Centre(int leftOffset)
{
    // FCovered is a QPointer and turns null if the covered widget is destroyed first.
    if (!FCovered || !parentWidget())
        return;
    const QRect area(FCovered->mapTo(parentWidget(), QPoint(0, 0)), FCovered->size());
    // A panel 200 wide over a widget 400 wide starts 100 in. Over a narrower widget the difference
    // is negative and the panel starts at its left edge.
    const int left = std::max(0, area.width() / 2 - width() / 2) + leftOffset;
    const int top = std::max(0, area.height() / 2 - height() / 2);
    move(area.left() + left, area.top() + top);
}

bool TLoadingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FCovered && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible())
        Centre();
    // The event is passed on, so the covered widget still handles its own move or resize.
    return QFrame::eventFilter(watched, event);
}

} // namespace qv
