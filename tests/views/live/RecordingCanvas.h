/*
 * Stands in for a real drawing surface and draws nothing. Setting a pen, brush or font changes one
 * stored state and records no call. Each drawing call copies that state, adds its own operation,
 * points and text, and joins the list in paint order, so later state changes leave earlier entries
 * as they were. Tests then read the list directly or search it by operation or by text.
 */
#pragma once
// A canvas that records every drawing call of the live network's paint with the pen,
// brush and font in force, so that tests assert the drawing rules on the calls. Text
// is measured as 6 pixels a character.

#include "NetworkDrawing.h"

#include <QList>

namespace qv::test {

enum class TCanvasOp { Fill, Line, Rectangle, Ellipse, Polygon, Text, TextInBox, Icon };

struct TCanvasCall
{
    TCanvasOp Op = TCanvasOp::Fill;
    // Text and icons have a single point, polygons have as many as they have corners, and a fill
    // has none.
    QList<QPoint> Points; // the corners, or left-top and right-bottom
    QString Text;
    int Index = 0; // an icon's image
    QColor Pen;
    int PenWidth = 0;
    bool PenClear = false;
    QColor Brush;
    bool BrushClear = false;
    QString FontFamily;
    int FontSize = 0;
    bool Bold = false;
    QColor FontColour;
};

class TRecordingCanvas final : public INetworkCanvas
{
public:
    TRecordingCanvas(int width, int height) : FWidth(width), FHeight(height) {}
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void Fill(const QColor& colour) override
    {
        TCanvasCall c = State(TCanvasOp::Fill);
        // The fill colour goes into this record's brush alone; the brush in force stays as it was
        // for later shapes.
        c.Brush = colour;
        Calls.append(c);
    }
    void SetPen(const QColor& colour, int width, bool clear) override
    {
        FState.Pen = colour;
        FState.PenWidth = width;
        FState.PenClear = clear;
    }
    void SetBrush(const QColor& colour, bool clear) override
    {
        FState.Brush = colour;
        FState.BrushClear = clear;
    }
    void SetFont(const QString& family, int size, bool bold, const QColor& colour) override
    {
        FState.FontFamily = family;
        FState.FontSize = size;
        FState.Bold = bold;
        FState.FontColour = colour;
    }
    void Line(QPoint from, QPoint to) override { Add(TCanvasOp::Line, {from, to}); }
    void Rectangle(int l, int t, int r, int b) override { Add(TCanvasOp::Rectangle, {{l, t}, {r, b}}); }
    void Ellipse(int l, int t, int r, int b) override { Add(TCanvasOp::Ellipse, {{l, t}, {r, b}}); }
    void Polygon(const QList<QPoint>& corners) override { Add(TCanvasOp::Polygon, corners); }
    // Fixed widths keep layout checks free of installed fonts: "10:35" is always 30 wide.
    int TextWidth(const QString& text) override { return 6 * static_cast<int>(text.size()); }
    void Text(int x, int y, const QString& text) override { Add(TCanvasOp::Text, {{x, y}}, text); }
    void TextInBox(const QRect& box, const QString& text) override
    {
        // QRect's bottomRight is the last pixel inside the box, so one is added to get the outer
        // corner: a box at (10, 20) sized 30 by 40 records (10, 20) and (40, 60).
        Add(TCanvasOp::TextInBox, {box.topLeft(), box.bottomRight() + QPoint(1, 1)}, text);
    }
    void Icon(int x, int y, int index) override
    {
        Add(TCanvasOp::Icon, {{x, y}});
        // Add takes no index, so it is set on the entry just appended.
        Calls.last().Index = index;
    }

    QList<TCanvasCall> Of(TCanvasOp op) const
    {
        QList<TCanvasCall> found;
        for (const TCanvasCall& c : Calls)
            if (c.Op == op)
                found.append(c);
        return found;
    }
    // The first text call of exactly that text; none: a call with an empty text.
    TCanvasCall TextCall(const QString& text) const
    {
        for (const TCanvasCall& c : Calls)
            if ((c.Op == TCanvasOp::Text || c.Op == TCanvasOp::TextInBox) && c.Text == text)
                return c;
        // The empty call has the operation Fill, so a missing text fails a test's comparison
        // instead of crashing it.
        return {};
    }

    QList<TCanvasCall> Calls;

private:
    TCanvasCall State(TCanvasOp op) const
    {
        TCanvasCall c = FState;
        c.Op = op;
        return c;
    }
    void Add(TCanvasOp op, QList<QPoint> points, const QString& text = {})
    {
        TCanvasCall c = State(op);
        c.Points = std::move(points);
        c.Text = text;
        Calls.append(c);
    }

    int FWidth;
    int FHeight;
    // Holds just pen, brush and font; points, text and index stay empty here, so no call inherits
    // them from another.
    TCanvasCall FState;
};

} // namespace qv::test
