#pragma once
// The sortable list with a search bar above it (a date range and a search word),
// opened by a "Search" button that floats over the list's top right corner while the
// mouse is over the frame, or by the popup menu's "Filter/Search".
//
// A derived frame sets DefaultFrom and DefaultTo (and its sort column and direction)
// in its constructor, before Setup, and reads DateFrom, DateTo and SearchWord when it
// fills the list.

#include "SortableListFrame.h"

#include "DateTimeCore.h"

QT_BEGIN_NAMESPACE
class QToolButton;
QT_END_NAMESPACE

namespace qv {

class TFraSearchInDateRange;

class TFraSearchableList : public TFraSortableList
{
    Q_OBJECT
public:
    explicit TFraSearchableList(QWidget* owner = nullptr, IRefreshNotifierPtr hub = nullptr);

    void RefreshList() override;

    // Opens the bar (and hides the button) or closes it.
    void ToggleSearchBar(bool ShowIt);
    // The bar back to the default range and an empty word.
    void ResetRange();
    // Whether the user moved either date away from the default range.
    bool RangeChanged() const;
    // Puts the button at the list's top right corner; it shows exactly when the bar is
    // hidden and the button is always shown or the mouse is over the frame.
    void PlaceSearchButton();

    bool AlwaysShowSearchButton() const { return FAlwaysShowSearchButton; }
    void SetAlwaysShowSearchButton(bool value);
    TDateTime DefaultFrom() const { return FDefaultFrom; }
    void SetDefaultFrom(TDateTime value) { FDefaultFrom = value; }
    TDateTime DefaultTo() const { return FDefaultTo; }
    void SetDefaultTo(TDateTime value) { FDefaultTo = value; }
    TDateTime DateFrom() const;
    TDateTime DateTo() const;
    QString SearchWord() const;

    TFraSearchInDateRange* FraSearch;
    QWidget* PnlSearch;
    QToolButton* BtnSearch;
    QAction* N1;
    QAction* MnuFilter;

protected:
    void Setup() override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool MouseOver() const { return FMouseOver; }

private:
    void PositionSearchButton();
    void ColourSearchButton();
    void SearchBarClosed();

    bool FAlwaysShowSearchButton = false;
    TDateTime FDefaultFrom = 0;
    TDateTime FDefaultTo = 0;
    bool FMouseOver = false;
};

} // namespace qv
