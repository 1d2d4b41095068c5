/*
 * A bar with two date pickers, a search word and a close button, which reports to its owner
 * through the OnSearch and OnClose callbacks. A change of either date, or Enter in the word, ends
 * in Search; typing alone does not. The owner then reads the range and word back through DateFrom,
 * DateTo and SearchWord. Reset loads a new range with the pickers' signals blocked, so it starts
 * no search. The end picker's minimum date follows the start picker, in Reset as in FromChanged.
 */
#include "SearchInDateRangeFrame.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace qv {

namespace {

// The user's short date with a four-digit year: a two-digit year would make the
// pickers read every date into one century.
QString ShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // "dd/MM/yy" becomes "dd/MM/yyyy". The test is needed because replacing inside a format that
    // already has "yyyy" would double it to eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

QDateTimeEdit* NewDatePicker(QWidget* parent, const QString& name)
{
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(ShortDateFormat());
    // The constructor connects to calendarWidget(), which exists only while the popup is enabled.
    picker->setCalendarPopup(true);
    return picker;
}

// The close cross drawn in the text colour: few installed fonts have the caption's
// glyph, so the caption stays the button's text and the cross is what it shows.
QIcon CloseGlyph(const QColor& colour, qreal dpr)
{
    // Twelve logical units a side: at a ratio of 2 the pixmap has 24 pixels, while the drawing
    // below keeps its 12-unit coordinates.
    QPixmap pixmap(QSize(12, 12) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.5));
    painter.drawLine(QPointF(2, 2), QPointF(10, 10));
    painter.drawLine(QPointF(10, 2), QPointF(2, 10));
    return QIcon(pixmap);
}

void SetPicker(QDateTimeEdit& picker, TDateTime value)
{
    // Without the blocker, setting a date from code would run FromChanged or Search through the
    // constructor's connections.
    const QSignalBlocker quiet(picker);
    picker.setDateTime(ToQDateTime(value));
}

} // namespace

TFraSearchInDateRange::TFraSearchInDateRange(QWidget* parent)
    : QFrame(parent)
    , LblFrom(new QLabel(QStringLiteral("From"), this))
    , DtpFrom(NewDatePicker(this, QStringLiteral("DtpFrom")))
    , LblTo(new QLabel(QStringLiteral("To"), this))
    , DtpTo(NewDatePicker(this, QStringLiteral("DtpTo")))
    , LblSearch(new QLabel(QStringLiteral("Search for"), this))
    , EdtSearch(new QLineEdit(this))
    , BtnClose(new QToolButton(this))
{
    setObjectName(QStringLiteral("FraSearch"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setFixedHeight(34);

    EdtSearch->setObjectName(QStringLiteral("EdtSearch"));
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setText(QStringLiteral("\U0001F5D9"));
    BtnClose->setAutoRaise(true);
    BtnClose->setToolButtonStyle(Qt::ToolButtonIconOnly);
    BtnClose->setIcon(CloseGlyph(palette().color(QPalette::ButtonText), devicePixelRatioF()));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(LblFrom);
    layout->addWidget(DtpFrom);
    layout->addWidget(LblTo);
    layout->addWidget(DtpTo);
    layout->addWidget(LblSearch);
    layout->addWidget(EdtSearch, 1);
    layout->addWidget(BtnClose);
    layout->addSpacing(18);

    connect(BtnClose, &QToolButton::clicked, this, [this] { Close(); });
    // The start goes through FromChanged because it also moves the end's limit; the end can search
    // directly.
    connect(DtpFrom, &QDateTimeEdit::dateTimeChanged, this, [this] { FromChanged(); });
    connect(DtpTo, &QDateTimeEdit::dateTimeChanged, this, [this] { Search(); });
    // A click on the date already set changes no value, so the focus move hangs on the calendar's
    // click and not on dateTimeChanged.
    for (QDateTimeEdit* picker : {DtpFrom, DtpTo})
        connect(picker->calendarWidget(), &QCalendarWidget::clicked, this, [this] {
            // After the calendar has closed and handed the focus back to its picker.
            QTimer::singleShot(0, this, [this] { FocusSearchWord(); });
        });
    EdtSearch->installEventFilter(this);
}

// The order matters: the start is set first, the end's minimum is taken from it, and only then is
// the end set, since the picker would raise an end below its minimum.
void TFraSearchInDateRange::Reset(TDateTime DateFrom, TDateTime DateTo)
{
    FDefaultFrom = DateFrom;
    FDefaultTo = DateTo;
    SetPicker(*DtpFrom, DateFrom);
    {
        // An earlier start may have raised the end's earliest date beyond the new end.
        const QSignalBlocker quiet(*DtpTo);
        DtpTo->setMinimumDate(DtpFrom->date());
    }
    SetPicker(*DtpTo, DateTo);
    EdtSearch->clear();
}

void TFraSearchInDateRange::Close()
{
    // Hidden first, so OnClose already finds the bar gone from view.
    hide();
    if (OnClose)
        OnClose();
}

TDateTime TFraSearchInDateRange::DateFrom() const { return FromQDateTime(DtpFrom->dateTime()); }

TDateTime TFraSearchInDateRange::DateTo() const { return FromQDateTime(DtpTo->dateTime()); }

// Lowers A to Z only, in a copy: "ÄB" gives "Äb", and the edit keeps the text as typed.
QString TFraSearchInDateRange::SearchWord() const
{
    QString word = EdtSearch->text();
    for (QChar& c : word)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return word;
}

bool TFraSearchInDateRange::event(QEvent* event)
{
    // The base class goes first, so its own handling of the event is done before the sizes and
    // colours are read.
    const bool result = QFrame::event(event);
    // A bar made inside its frame is sized when it is polished, before it first shows.
    if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) && parentWidget())
        SizeDatePickers();
    // The cross is a finished pixmap and does not follow the palette, so it is drawn again in the
    // new text colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        BtnClose->setIcon(CloseGlyph(palette().color(QPalette::ButtonText), devicePixelRatioF()));
    return result;
}

void TFraSearchInDateRange::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    FocusSearchWord();
}

bool TFraSearchInDateRange::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EdtSearch) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press, which is
        // swallowed further down.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The key is the edit's: no window shortcut closes anything on it.
            event->accept();
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // The word is selected so that the next typing replaces it. Returning true keeps
                // the key from the edit, whose own Enter handling does not run.
                EdtSearch->selectAll();
                Search();
                return true;
            }
            if (key == Qt::Key_Escape)
                return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Keeps the end from falling before a start that has moved past it. With 1 to 5 May shown, a start
// of 10 May moves the end to 10 May and makes that its earliest date. The end's signals are
// blocked meanwhile, so the change gives one search, not two.
void TFraSearchInDateRange::FromChanged()
{
    {
        const QSignalBlocker quiet(*DtpTo);
        if (DtpTo->dateTime() < DtpFrom->dateTime())
            DtpTo->setDateTime(DtpFrom->dateTime());
        DtpTo->setMinimumDate(DtpFrom->date());
    }
    Search();
}

void TFraSearchInDateRange::FocusSearchWord()
{
    EdtSearch->setFocus();
    EdtSearch->selectAll();
}

void TFraSearchInDateRange::SizeDatePickers()
{
    // Measured with the pickers' own display format, on the start date now shown.
    const QString text = QLocale().toString(DtpFrom->date(), ShortDateFormat());
    // The extra half leaves room for the drop-down button: a text 80 pixels wide gives 120.
    // Multiplying before dividing keeps the integer result from losing the half.
    const int width = QFontMetrics(LblFrom->font()).horizontalAdvance(text) * 3 / 2;
    DtpFrom->setFixedWidth(width);
    DtpTo->setFixedWidth(width);
}

void TFraSearchInDateRange::Search()
{
    if (OnSearch)
        OnSearch();
}

} // namespace qv
