/*
 * Switches the viewport between filling its background and declaring itself opaque; the two
 * settings are opposites, so ApplyErase sets both from the one flag.
 */
#include "ZuVcl.ScrollBox.h"

namespace qv {

TScrollBox::TScrollBox(QWidget* parent)
    : QScrollArea(parent)
{
    ApplyErase();
}

void TScrollBox::SetEraseBackground(bool value)
{
    if (value == FEraseBackground)
        return;
    FEraseBackground = value;
    ApplyErase();
    viewport()->update();
}

void TScrollBox::ApplyErase()
{
    viewport()->setAutoFillBackground(FEraseBackground);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !FEraseBackground);
}

} // namespace qv
