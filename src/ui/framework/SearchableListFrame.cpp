/*
 * Puts a search bar above the sortable list and a small button floating over the list's top right
 * corner. The button and the popup menu both go through ToggleSearchBar; a search in the bar calls
 * back into RefreshList, and closing the bar puts it back to the default range before refreshing.
 * Whether the button shows depends on the bar being hidden, the always-show flag and the mouse
 * being over the frame. The bar's callbacks are set in Setup, so it drives nothing before that.
 */
#include "SearchableListFrame.h"

#include "QuorvaneThemes.h"
#include "SearchInDateRangeFrame.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace qv {

namespace {

// A magnifying glass in the button's text colour.
QIcon SearchGlyph(const QColor& colour, qreal dpr)
{
    // At a ratio of 2 this is 32 by 32 real pixels, while the drawing below still works in 16 by
    // 16 coordinates.
    QPixmap pixmap(QSize(16, 16) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.drawEllipse(QRectF(2, 2, 8.5, 8.5));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(pixmap);
}

} // namespace

// The button is a child of the panel, so the panel must be made first; that rests on the order of
// the two members in the class.
TFraSearchableList::TFraSearchableList(QWidget* owner, IRefreshNotifierPtr hub)
    : TFraSortableList(owner, std::move(hub))
    , FraSearch(new TFraSearchInDateRange(this))
    , PnlSearch(new QWidget(this))
    , BtnSearch(new QToolButton(PnlSearch))
{
    FraSearch->hide();
    // The cast relies on the base constructor having installed a QVBoxLayout. PnlSearch stays out
    // of the layout and has to be moved by hand.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, FraSearch);

    PnlSearch->setObjectName(QStringLiteral("PnlSearch"));
    auto* panelLayout = new QHBoxLayout(PnlSearch);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(BtnSearch);
    BtnSearch->setObjectName(QStringLiteral("BtnSearch"));
    BtnSearch->setText(QStringLiteral("Search"));
    BtnSearch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtnSearch->setAutoRaise(true);
    BtnSearch->setCursor(Qt::PointingHandCursor);
    ColourSearchButton();
    PnlSearch->adjustSize();
    PnlSearch->hide();
    PnlSearch->raise();

    N1 = Popup->addSeparator();
    MnuFilter = Popup->addAction(QStringLiteral("Filter/Search"));
    MnuFilter->setObjectName(QStringLiteral("MnuFilter"));
    MnuFilter->setCheckable(true);

    connect(BtnSearch, &QToolButton::clicked, this, [this] { ToggleSearchBar(true); });
    connect(MnuFilter, &QAction::triggered, this, [this](bool checked) { ToggleSearchBar(checked); });
    // setChecked does not emit triggered, so bringing the tick up to date as the menu opens leaves
    // the bar as it is.
    connect(Popup, &QMenu::aboutToShow, this, [this] { MnuFilter->setChecked(FraSearch->isVisibleTo(this)); });
    // The list moves down while the bar is open and back when it closes.
    List->installEventFilter(this);
}

void TFraSearchableList::RefreshList()
{
    PlaceSearchButton();
    TFraSortableList::RefreshList();
}

void TFraSearchableList::ToggleSearchBar(bool ShowIt)
{
    if (ShowIt) {
        FraSearch->show();
        FraSearch->setFocus();
        PnlSearch->hide();
    } else {
        FraSearch->Close();
    }
}

void TFraSearchableList::ResetRange() { FraSearch->Reset(FDefaultFrom, FDefaultTo); }

// A search word alone does not count. A default altered after the bar was last reset does, until
// the next reset.
bool TFraSearchableList::RangeChanged() const
{
    return FraSearch->DateFrom() != FDefaultFrom || FraSearch->DateTo() != FDefaultTo;
}

void TFraSearchableList::PlaceSearchButton()
{
    PositionSearchButton();
    PnlSearch->setVisible(!FraSearch->isVisibleTo(this) && (FAlwaysShowSearchButton || FMouseOver));
    PnlSearch->raise();
}

void TFraSearchableList::SetAlwaysShowSearchButton(bool value)
{
    FAlwaysShowSearchButton = value;
    // Before the frame is ready the flag is only stored; Setup places the button later.
    if (IsReady())
        PlaceSearchButton();
}

TDateTime TFraSearchableList::DateFrom() const { return FraSearch->DateFrom(); }

TDateTime TFraSearchableList::DateTo() const { return FraSearch->DateTo(); }

QString TFraSearchableList::SearchWord() const { return FraSearch->SearchWord(); }

void TFraSearchableList::Setup()
{
    TFraSortableList::Setup();
    PlaceSearchButton();
    // The dates go in before OnSearch is set, so filling them cannot start a refresh.
    FraSearch->Reset(FDefaultFrom, FDefaultTo);
    FraSearch->OnSearch = [this] { RefreshList(); };
    FraSearch->OnClose = [this] { SearchBarClosed(); };
}

void TFraSearchableList::SearchBarClosed()
{
    // Must precede the refresh, or the list would be filled from the range of the closed bar.
    FraSearch->Reset(FDefaultFrom, FDefaultTo);
    RefreshList();
    if (FAlwaysShowSearchButton || FMouseOver)
        PnlSearch->show();
    List->setFocus();
}

void TFraSearchableList::enterEvent(QEnterEvent* event)
{
    TFraSortableList::enterEvent(event);
    FMouseOver = true;
    PnlSearch->setVisible(!FraSearch->isVisibleTo(this));
}

void TFraSearchableList::leaveEvent(QEvent* event)
{
    TFraSortableList::leaveEvent(event);
    FMouseOver = false;
    PnlSearch->setVisible(FAlwaysShowSearchButton && !FraSearch->isVisibleTo(this));
}

void TFraSearchableList::changeEvent(QEvent* event)
{
    TFraSortableList::changeEvent(event);
    // The icon is a drawn pixmap that does not follow the palette, so it is made again. Only the
    // button's palette is set, not this frame's.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ColourSearchButton();
}

bool TFraSearchableList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == List && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        PositionSearchButton();
    return TFraSortableList::eventFilter(watched, event);
}

void TFraSearchableList::PositionSearchButton()
{
    // The width must be current before it is used: a list at left 0, 521 wide, and a panel 70 wide
    // give x = 521 - 70 - 24 = 427. Both widgets have this frame as parent, so no mapping of
    // coordinates is needed.
    PnlSearch->adjustSize();
    const QRect list = List->geometry();
    PnlSearch->move(list.left() + list.width() - PnlSearch->width() - 24, list.top() + 2);
}

void TFraSearchableList::ColourSearchButton()
{
    // Blue text; in the dark themes the lighter blue the alarm list uses for blue.
    const QColor blue = TQuorvaneThemes::LightOrDark(QColor(0, 0, 255), QColor(166, 202, 240));
    QPalette palette = BtnSearch->palette();
    palette.setColor(QPalette::ButtonText, blue);
    palette.setColor(QPalette::WindowText, blue);
    BtnSearch->setPalette(palette);
    BtnSearch->setIcon(SearchGlyph(blue, devicePixelRatioF()));
}

} // namespace qv
