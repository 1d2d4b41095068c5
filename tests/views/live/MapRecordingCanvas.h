#pragma once
// The recording canvas with the live map's calls: the network canvas's calls go to
// the recorder (Base), the boxes and rounded outlines to lists of their own, and each
// text remembers the fill it was written over.

#include "MapDrawers.h"
#include "RecordingCanvas.h"

namespace qv::test {

class TMapRecordingCanvas final : public IMapCanvas
{
public:
    TMapRecordingCanvas(int width, int height) : Base(width, height) {}
    int Width() const override { return Base.Width(); }
    int Height() const override { return Base.Height(); }
    void Fill(const QColor& colour) override { Base.Fill(colour); }
    void SetPen(const QColor& colour, int width, bool clear) override { Base.SetPen(colour, width, clear); }
    void SetBrush(const QColor& colour, bool clear) override { Base.SetBrush(colour, clear); }
    void SetFont(const QString& family, int size, bool bold, const QColor& colour) override
    {
        Base.SetFont(family, size, bold, colour);
    }
    void Line(QPoint from, QPoint to) override { Base.Line(from, to); }
    void Rectangle(int l, int t, int r, int b) override { Base.Rectangle(l, t, r, b); }
    void Ellipse(int l, int t, int r, int b) override { Base.Ellipse(l, t, r, b); }
    void Polygon(const QList<QPoint>& corners) override { Base.Polygon(corners); }
    int TextWidth(const QString& text) override { return Base.TextWidth(text); }
    void Text(int x, int y, const QString& text) override
    {
        Base.Text(x, y, text);
        TextBackgrounds.append(FTextBackgroundClear ? QColor() : FTextBackground);
    }
    void TextInBox(const QRect& box, const QString& text) override { Base.TextInBox(box, text); }
    void Icon(int x, int y, int index) override { Base.Icon(x, y, index); }
    void TranslucentBox(int x, int y, int w, int h) override { Boxes.append(QRect(x, y, w, h)); }
    void RoundRect(int l, int t, int r, int b, int /*ew*/, int /*eh*/) override
    {
        RoundRects.append({QPoint(l, t), QPoint(r, b)});
    }
    void SetTextBackground(const QColor& colour, bool clear) override
    {
        FTextBackground = colour;
        FTextBackgroundClear = clear;
    }
    // 12 pixels a line.
    int TextHeight(const QString& /*text*/) override { return 12; }

    QList<TCanvasCall> Texts() const { return Base.Of(TCanvasOp::Text); }
    QStringList TextList() const
    {
        QStringList texts;
        for (const TCanvasCall& c : Texts())
            texts << c.Text;
        return texts;
    }

    TRecordingCanvas Base;
    QList<QRect> Boxes;
    QList<std::pair<QPoint, QPoint>> RoundRects;
    // Per text call, in order: the fill under it (invalid: none).
    QList<QColor> TextBackgrounds;

private:
    QColor FTextBackground;
    bool FTextBackgroundClear = true;
};

} // namespace qv::test
