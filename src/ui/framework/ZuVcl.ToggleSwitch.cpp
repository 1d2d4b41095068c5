/*
 * Draws a two-state switch on top of a checkable button, which supplies the clicks, keys and
 * checked state. Painting derives everything from the current size, layout direction and state:
 * the switch rectangle comes first, the thumb is placed inside it, and the caption takes the width
 * that is left.
 */
#include "ZuVcl.ToggleSwitch.h"

#include "QuorvaneThemes.h"

#include <QPainter>
#include <QPen>

namespace qv {

TToggleSwitch::TToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool TToggleSwitch::SwitchOnRight() const { return layoutDirection() == Qt::RightToLeft; }

QColor TToggleSwitch::Resolve(const QColor& colour, QPalette::ColorRole role) const
{
    return colour.isValid() ? colour : palette().color(QPalette::Active, role);
}

QRect TToggleSwitch::SwitchRect() const
{
    // Without a caption the switch fills the whole widget, and SwitchWidth and SwitchHeight only
    // serve as the size hint.
    if (!ShowStateCaption)
        return rect();
    const int top = (height() - SwitchHeight) / 2;
    const int left = SwitchOnRight() ? width() - SwitchWidth : 0;
    return QRect(left, top, SwitchWidth, SwitchHeight);
}

QRect TToggleSwitch::ThumbRect() const
{
    QRect thumb = SwitchRect().adjusted(3, 3, -3, -3);
    // QRect's right edge is inclusive, hence the 1. A 50 by 20 switch at 0 leaves 3 to 46 inside
    // the margin: the thumb spans 32 to 46 when on and 3 to 17 when off, 15 pixels either way.
    if (IsOn())
        thumb.setLeft(thumb.right() - ThumbWidth + 1);
    else
        thumb.setRight(thumb.left() + ThumbWidth - 1);
    return thumb;
}

QSize TToggleSwitch::sizeHint() const
{
    if (!ShowStateCaption)
        return QSize(SwitchWidth, SwitchHeight);
    const QFontMetrics fm = fontMetrics();
    // The wider caption counts, so toggling never changes the hint. The 4 is the gap beside the
    // switch and the 2 the one-pixel margins, which paintEvent takes off again.
    const int text = std::max(fm.horizontalAdvance(CaptionOn), fm.horizontalAdvance(CaptionOff));
    return QSize(SwitchWidth + 4 + text + 2, std::max(SwitchHeight, fm.height()) + 2);
}

void TToggleSwitch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    const QColor face = Resolve(Color, QPalette::Base);
    const QColor disabled = Resolve(DisabledColor, QPalette::PlaceholderText);
    // A styled theme shows the parent's background through; Classic fills it.
    if (!TQuorvaneThemes::StyleEnabled())
        painter.fillRect(rect(), palette().color(QPalette::Window));

    const QRect sw = SwitchRect();
    painter.setBrush(face);
    painter.setPen(QPen(enabled ? Resolve(FrameColor, QPalette::WindowText) : disabled, 2));
    // The pen is 2 wide and centred on the outline, so one pixel of inset keeps the frame inside
    // the switch.
    painter.drawRect(sw.adjusted(1, 1, -1, -1));

    QColor thumb;
    if (!enabled)
        thumb = disabled;
    else
        thumb = IsOn() ? ActiveColor : Resolve(ThumbColor, QPalette::WindowText);
    painter.fillRect(ThumbRect(), thumb);

    if (ShowStateCaption) {
        QRect caption = rect().adjusted(1, 1, -1, -1);
        if (SwitchOnRight())
            caption.setRight(caption.right() - (SwitchWidth + 4));
        else
            caption.setLeft(caption.left() + SwitchWidth + 4);
        painter.setPen(enabled ? palette().color(QPalette::WindowText)
                               : palette().color(QPalette::Disabled, QPalette::WindowText));
        const int flags = int(Qt::AlignVCenter) | int(Qt::TextSingleLine) |
                          int(SwitchOnRight() ? Qt::AlignRight : Qt::AlignLeft);
        painter.drawText(caption, flags, IsOn() ? CaptionOn : CaptionOff);
    }
}

} // namespace qv
