#pragma once
// An on/off switch with an optional state caption, whose thumb takes a colour of its
// own when switched on.

#include <QAbstractButton>
#include <QColor>
#include <QRect>

namespace qv {

class TToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TToggleSwitch(QWidget* parent = nullptr);

    bool IsOn() const { return isChecked(); }
    void SetOn(bool on) { setChecked(on); }

    // The thumb's colour when enabled and on.
    QColor ActiveColor = QColor(0x00, 0x78, 0xd7);
    // Invalid colours follow the palette: the thumb and frame its window text, the
    // switch face its base, disabled parts its disabled text.
    QColor ThumbColor;
    QColor FrameColor;
    QColor DisabledColor;
    QColor Color;
    int SwitchWidth = 50;
    int SwitchHeight = 20;
    int ThumbWidth = 15;
    bool ShowStateCaption = true;
    QString CaptionOn = QStringLiteral("On");
    QString CaptionOff = QStringLiteral("Off");

    // Where the switch and its thumb are drawn in the current state.
    QRect SwitchRect() const;
    QRect ThumbRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool SwitchOnRight() const;
    QColor Resolve(const QColor& colour, QPalette::ColorRole role) const;
};

} // namespace qv
