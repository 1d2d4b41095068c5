#pragma once
// A scroll box that can stop erasing its background, for contents that paint the
// whole area themselves (no flicker).

#include <QScrollArea>

namespace qv {

class TScrollBox : public QScrollArea
{
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent = nullptr);

    bool EraseBackground() const { return FEraseBackground; }
    // Repaints only when the value changes.
    void SetEraseBackground(bool value);

private:
    void ApplyErase();

    bool FEraseBackground = true;
};

} // namespace qv
