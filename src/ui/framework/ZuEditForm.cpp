/*
 * Builds a modal input dialog at run time from a string of type letters and a comma-separated list
 * of labels, one of each per input. Setup must come first: it lays out the controls and fills four
 * parallel vectors, in which an index has a label and at most one input, the other slots being
 * null. The caller then fills combo lists and values by index, calls Execute and reads the answers
 * back through the As methods. Those accessors look the control up by index and fall back to a
 * neutral result when the input is of another kind.
 */
#include "ZuEditForm.h"

#include "ZuDatePicker.h"

#include "StringList.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <cmath>

namespace qv {

namespace {

const char* const cKindTag = "Tag";
// The first day number a date input takes: 19 February 1982.
constexpr int cFirstDate = 30001;

// Serves both the label lists and the combo items, and CommaText writes with the same strict
// setting, so the two sides must be changed together.
QStringList SplitCommaText(const QString& text)
{
    TStringList list;
    list.SetStrictDelimiter(true);
    list.SetCommaText(text);
    return list.Lines();
}

// Doubles each apostrophe before adding the outer quotes: O'Brien becomes 'O''Brien'.
QString QuotedSQL(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Null means either an index out of range or a slot whose input is of another kind; the accessors
// rely on both. The sign is tested before the cast, as a negative index would turn into a huge
// unsigned one.
template <class T>
T* At(const std::vector<T*>& controls, int index)
{
    return index >= 0 && index < static_cast<int>(controls.size()) ? controls[static_cast<size_t>(index)] : nullptr;
}

bool ReadsAsInteger(const QString& text)
{
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

bool ReadsAsFloat(const QString& text)
{
    bool ok = false;
    // Reads with the default locale, the same one that eventFilter takes its decimal point from
    // and SetAsFloat writes with.
    QLocale().toDouble(text, &ok);
    return ok;
}

} // namespace

TEditForm::TEditForm(QWidget* owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("EditForm"));
    // Object names let tests and the accessibility tools find the controls.
    setObjectName(QStringLiteral("EditForm"));
    Group = new QGroupBox(this);
    Group->setObjectName(QStringLiteral("Group"));
    BtnAccept = new QPushButton(QStringLiteral("Save"), this);
    BtnAccept->setObjectName(QStringLiteral("BtnAccept"));
    BtnAccept->setDefault(true);
    BtnAccept->setAutoDefault(true);
    BtnReject = new QPushButton(QStringLiteral("Close"), this);
    BtnReject->setObjectName(QStringLiteral("BtnReject"));
    // Without auto default, Enter still triggers the accept button while this one has the focus,
    // which showEvent gives it when the first input is no text input.
    BtnReject->setAutoDefault(false);
    connect(BtnAccept, &QPushButton::clicked, this, &TEditForm::AcceptClicked);
    connect(BtnReject, &QPushButton::clicked, this, &QDialog::reject);
}

TEditForm::~TEditForm() = default;

// Gives -1 for no edit, which matches none of the kinds set in Layout.
int TEditForm::KindOf(const QLineEdit* edit) { return edit ? edit->property(cKindTag).toInt() : -1; }

// Deleting a null slot does nothing, and a deleted control takes itself out of its parent. The
// vectors must be emptied as well, or they would keep dangling pointers; pointers got from
// LabelAt, TextAt and the like end here too.
void TEditForm::Clear()
{
    for (auto* w : FLabels)
        delete w;
    for (auto* w : FTexts)
        delete w;
    for (auto* w : FCombos)
        delete w;
    for (auto* w : FDates)
        delete w;
    FLabels.clear();
    FTexts.clear();
    FCombos.clear();
    FDates.clear();
}

void TEditForm::Setup(const QString& Title, const QString& ValueTypes, const QString& Labels)
{
    const QStringList labels = SplitCommaText(Labels);
    // A count mismatch leaves the form as it was, with its old title and controls.
    if (labels.size() != ValueTypes.size())
        return;
    Clear();
    setWindowTitle(Title);
    if (ValueTypes == QLatin1String("C"))
        ButtonsOKCancel();
    Layout(labels, ValueTypes);
}

void TEditForm::Setup(const QString& Title, const QString& ValueTypes, const QTreeWidget& Labels)
{
    QStringList captions;
    if (const QTreeWidgetItem* header = Labels.headerItem())
        for (int column = 0; column < Labels.columnCount(); ++column)
            captions << header->text(column);
    // The captions are joined without quoting, so they must hold no commas: an extra one raises
    // the label count and the Setup above then changes nothing. Text beyond 1000 characters is
    // cut, which can lose labels in the same way.
    Setup(Title, ValueTypes, captions.join(u',').left(1000));
}

void TEditForm::Layout(const QStringList& labels, const QString& valueTypes)
{
    const int n = static_cast<int>(valueTypes.size());
    const int p = n >= 4 ? 44 : 52;
    const int m = n >= 4 ? 0 : (n == 1 ? 12 : 8);
    // One column for every five inputs begun, filled from top to bottom. Adding 0.9 before
    // truncating rounds the rows up: 7 inputs give k = 2 and 3.5 + 0.9 = 4.4, so 4 rows, with
    // input 4 starting the second column.
    const int k = (n - 1) / 5 + 1;
    const int r = static_cast<int>(std::trunc(static_cast<double>(n) / k + 0.9));
    const int w = k == 1 ? 196 : 158;
    // A single input gives m = 12, p = 52, r = 1 and w = 196, so a form 252 wide and 170 high.
    const int height = m + r * p + 106;
    const int width = k * (w + 16) + 40;
    setFixedSize(width, height);
    Group->setGeometry(8, 8, width - 24, m + r * p + 20);
    const int buttonTop = m + r * p + 42;
    BtnAccept->setGeometry(width - 190, buttonTop, 75, 25);
    BtnReject->setGeometry(width - 107, buttonTop, 75, 25);

    const QScreen* screen = this->screen();
    // The factor is 1 at 96 dots per inch or without a screen, and applies to the tops of labels
    // and inputs only.
    const double s = (screen ? screen->logicalDotsPerInchY() : 96.0) / 96.0;
    const QString longFormat = QLocale().dateFormat(QLocale::LongFormat);
    const QString shortFormat = QLocale().dateFormat(QLocale::ShortFormat);

    // All four vectors get the same length, so one index fits each of them; slots that are not
    // filled below stay null.
    FLabels.resize(static_cast<size_t>(n), nullptr);
    FTexts.resize(static_cast<size_t>(n), nullptr);
    FCombos.resize(static_cast<size_t>(n), nullptr);
    FDates.resize(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i);
        const int column = i / r, row = i % r;
        const int left = (w + 16) * column + 16;
        const int labelTop = static_cast<int>(std::lround(s * (m + row * p + 14)));
        const int inputTop = static_cast<int>(std::lround(s * (m + row * p + 30)));
        auto* label = new QLabel(labels[i], Group);
        label->setObjectName(QStringLiteral("Label%1").arg(i));
        label->setGeometry(left, labelTop, w, label->sizeHint().height());
        FLabels[at] = label;

        QWidget* input = nullptr;
        const QChar letter = valueTypes[i];
        if (letter == u'T' || letter == u'N' || letter == u'F') {
            auto* edit = new QLineEdit(Group);
            const int kind = letter == u'T' ? ekText : (letter == u'N' ? ekInteger : ekFloat);
            // The kind is kept on the control itself, where KindOf reads it for the key filter,
            // the checks and the typed setters.
            edit->setProperty(cKindTag, kind);
            if (kind == ekText) {
                edit->setMaxLength(50);
            } else {
                edit->setText(QStringLiteral("0"));
                edit->setMaxLength(8);
                // Only the number inputs are filtered; text inputs take any key.
                edit->installEventFilter(this);
            }
            FTexts[at] = edit;
            input = edit;
        } else if (letter == u'C' || letter == u'B') {
            auto* combo = new QComboBox(Group);
            combo->setEditable(false);
            combo->setMaxVisibleItems(12);
            // Yes must stay first, because AsBoolean takes index 0 as true.
            if (letter == u'B')
                combo->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
            // Adding items to an empty combo selects the first one, so the selection is cleared
            // afterwards.
            combo->setCurrentIndex(-1);
            FCombos[at] = combo;
            input = combo;
        } else if (letter == u'D') {
            auto* date = new QDateEdit(Group);
            date->setCalendarPopup(true);
            // The long date format is used only in the single-column layout, where inputs are 196
            // wide; at 158 the short one is taken.
            date->setDisplayFormat(w >= 190 ? longFormat : shortFormat);
            date->setDate(QDate::currentDate());
            FDates[at] = date;
            input = date;
        }
        // An unknown letter makes a label without an input, and its index then reads as empty.
        if (input) {
            input->setObjectName(QStringLiteral("Input%1").arg(i));
            input->setGeometry(left, inputTop, w, input->sizeHint().height());
            label->setBuddy(input);
        }
    }
}

void TEditForm::ChangeLabels(const QString& Title, const QString& Labels)
{
    const QStringList labels = SplitCommaText(Labels);
    if (labels.size() != Count())
        return;
    setWindowTitle(Title);
    for (int i = 0; i < Count(); ++i)
        FLabels[static_cast<size_t>(i)]->setText(labels[i]);
}

void TEditForm::ButtonCaptions(const QString& Accept, const QString& Reject)
{
    BtnAccept->setText(Accept);
    BtnReject->setText(Reject);
}

void TEditForm::ButtonsOKCancel() { ButtonCaptions(QStringLiteral("OK"), QStringLiteral("Cancel")); }

// Opens the form for a new entry. A title such as "Edit unit" becomes "Add unit": the first four
// letters are compared without case, and mid(5) skips the space after them. Combos with items
// start at their first one, while texts and dates keep what they hold.
bool TEditForm::Execute()
{
    const QString caption = windowTitle();
    if (caption.left(4).compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0) {
        setWindowTitle(QStringLiteral("Add ") + caption.mid(5, 100));
        ButtonCaptions(QStringLiteral("Create"), QStringLiteral("Cancel"));
    }
    for (QComboBox* combo : FCombos)
        if (combo && combo->count() > 0)
            combo->setCurrentIndex(0);
    return ShowModal();
}

bool TEditForm::Execute(const QStringList& Values)
{
    // False here looks the same to the caller as a cancelled dialog, so the values must match the
    // inputs in number.
    if (Values.size() != Count())
        return false;
    FillFrom(Values);
    return ShowModal();
}

bool TEditForm::Execute(const QTreeWidgetItem& Item)
{
    QStringList values;
    for (int column = 0; column < Item.columnCount(); ++column)
        values << Item.text(column);
    return Execute(values);
}

void TEditForm::FillFrom(const QStringList& values)
{
    for (int i = 0; i < Count(); ++i) {
        const size_t at = static_cast<size_t>(i);
        if (QLineEdit* edit = FTexts[at]) {
            edit->setText(values[i]);
        } else if (QDateEdit* date = FDates[at]) {
            date->setDate(DayToDate(ZuDateUtils::StrToDateDefDMY(values[i], qv::Date())));
        } else if (QComboBox* combo = FCombos[at]) {
            // The whole text must match, including case. An unknown value falls back to the first
            // item here, whereas SetAsString clears the selection.
            const int found = combo->findText(values[i], Qt::MatchFixedString | Qt::MatchCaseSensitive);
            combo->setCurrentIndex(found >= 0 ? found : (combo->count() > 0 ? 0 : -1));
        }
    }
}

// A combo without items could never be answered, so the form names the labels concerned and does
// not open. Lists must therefore be filled between Setup and Execute.
bool TEditForm::ListCheck()
{
    QString missing;
    for (int i = 0; i < Count(); ++i) {
        const QComboBox* combo = FCombos[static_cast<size_t>(i)];
        if (combo && combo->count() == 0)
            missing += u'\n' + FLabels[static_cast<size_t>(i)]->text();
    }
    if (missing.isEmpty())
        return true;
    ZuDialogs::ShowWarning(QStringLiteral("The following data is missing:") + missing, this);
    return false;
}

bool TEditForm::ShowModal()
{
    if (!ListCheck())
        return false;
    return exec() == QDialog::Accepted;
}

void TEditForm::AcceptClicked()
{
    // All failing entries are collected into one warning and the form stays open. Numbers must
    // parse, which an empty input does not, while texts and combos must not be empty. Dates and
    // indexes with only a label pass unchecked.
    if (FValidate) {
        QString failing;
        for (int i = 0; i < Count(); ++i) {
            const size_t at = static_cast<size_t>(i);
            bool ok = true;
            if (const QLineEdit* edit = FTexts[at]) {
                const int kind = KindOf(edit);
                ok = kind == ekInteger ? ReadsAsInteger(edit->text())
                     : kind == ekFloat ? ReadsAsFloat(edit->text())
                                       : !edit->text().isEmpty();
            } else if (const QComboBox* combo = FCombos[at]) {
                ok = !combo->currentText().isEmpty();
            }
            if (!ok)
                failing += u'\n' + FLabels[at]->text();
        }
        if (!failing.isEmpty()) {
            ZuDialogs::ShowWarning(QStringLiteral("Please check the following entries:") + failing, this);
            return;
        }
    }
    accept();
}

void TEditForm::showEvent(QShowEvent* event)
{
    // The focus is set after the base class has handled the event, so that this choice is the one
    // that stays.
    QDialog::showEvent(event);
    if (QLineEdit* first = TextAt(0))
        first->setFocus();
    else
        BtnReject->setFocus();
}

bool TEditForm::eventFilter(QObject* watched, QEvent* event)
{
    // The number inputs take digits and backspace only, the decimal one also a single
    // decimal point; a minus never gets in.
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without printable text, such as backspace and the arrows, and combinations with
        // Ctrl go on to the input. Pasted text therefore does not pass this filter and is judged
        // in AcceptClicked, when FValidate is set.
        if (edit && !text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
            const QChar c = text.at(0);
            if (c >= u'0' && c <= u'9')
                return false;
            const QString point = QLocale().decimalPoint();
            // With a decimal comma, 1,5 can be typed, but a second comma is swallowed.
            if (KindOf(edit) == ekFloat && text == point && !edit->text().contains(point))
                return false;
            // True stops the key before the input sees it; the false results above let it through.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QLabel* TEditForm::LabelAt(int Index) const { return At(FLabels, Index); }
QLineEdit* TEditForm::TextAt(int Index) const { return At(FTexts, Index); }
QComboBox* TEditForm::ComboAt(int Index) const { return At(FCombos, Index); }
QDateEdit* TEditForm::DateAt(int Index) const { return At(FDates, Index); }

// Dates come out in the day-month-year text that SetAsString and FillFrom read, so a value can go
// out and back in.
QString TEditForm::AsString(int Index) const
{
    if (const QLineEdit* edit = TextAt(Index))
        return edit->text();
    if (const QComboBox* combo = ComboAt(Index))
        return combo->currentIndex() >= 0 ? combo->currentText() : QString();
    if (const QDateEdit* date = DateAt(Index))
        return ZuDateUtils::DateToStrDMY(DateToDay(date->date()));
    return {};
}

void TEditForm::SetAsString(int Index, const QString& Value)
{
    // A combo value that is not in the list gives index -1 and so clears the selection.
    if (QLineEdit* edit = TextAt(Index))
        edit->setText(Value);
    else if (QComboBox* combo = ComboAt(Index))
        combo->setCurrentIndex(combo->findText(Value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    else if (QDateEdit* date = DateAt(Index))
        date->setDate(DayToDate(ZuDateUtils::StrToDateDefDMY(Value, qv::Date())));
}

int TEditForm::AsInteger(int Index) const
{
    const QLineEdit* edit = TextAt(Index);
    // Text that does not parse gives 0, so without validation a result of 0 may also stand for an
    // empty input.
    return edit ? edit->text().toInt() : 0;
}

void TEditForm::SetAsInteger(int Index, int Value)
{
    QLineEdit* edit = TextAt(Index);
    // Only an input made with the letter N takes the value; for others the call does nothing.
    if (edit && KindOf(edit) == ekInteger)
        edit->setText(QString::number(Value));
}

double TEditForm::AsFloat(int Index) const
{
    const QLineEdit* edit = TextAt(Index);
    return edit ? QLocale().toDouble(edit->text()) : 0.0;
}

void TEditForm::SetAsFloat(int Index, double Value)
{
    QLineEdit* edit = TextAt(Index);
    if (!edit || KindOf(edit) != ekFloat)
        return;
    // No group separators: the input takes none and holds 8 characters.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Writes the fewest digits that read back as the same number, so 0.1 appears as 0.1. The
    // input's maximum length still applies.
    edit->setText(locale.toString(Value, 'g', QLocale::FloatingPointShortest));
}

int TEditForm::AsDate(int Index) const
{
    const QDateEdit* date = DateAt(Index);
    return date ? DateToDay(date->date()) : 0;
}

void TEditForm::SetAsDate(int Index, int Value)
{
    QDateEdit* date = DateAt(Index);
    // An earlier day number, 0 included, is ignored and the input keeps its present date.
    if (date && Value >= cFirstDate)
        date->setDate(DayToDate(Value));
}

bool TEditForm::AsBoolean(int Index) const
{
    const QComboBox* combo = ComboAt(Index);
    // Only the position counts: no selection reads as false, and on a C combo the first item reads
    // as true.
    return combo && combo->currentIndex() == 0;
}

void TEditForm::SetAsBoolean(int Index, bool Value)
{
    if (QComboBox* combo = ComboAt(Index))
        combo->setCurrentIndex(combo->findText(Value ? QStringLiteral("Yes") : QStringLiteral("No"),
                                               Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

int TEditForm::AsIndex(int Index) const
{
    const QComboBox* combo = ComboAt(Index);
    return combo ? combo->currentIndex() : -1;
}

void TEditForm::SetAsIndex(int Index, int Value)
{
    // An index outside the list clears the selection.
    if (QComboBox* combo = ComboAt(Index))
        combo->setCurrentIndex(Value >= 0 && Value < combo->count() ? Value : -1);
}

QStringList TEditForm::List(int Index) const
{
    QStringList items;
    if (const QComboBox* combo = ComboAt(Index))
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    return items;
}

QString TEditForm::CommaText(int Index) const
{
    if (!ComboAt(Index))
        return {};
    TStringList list(List(Index));
    list.SetStrictDelimiter(true);
    return list.CommaText();
}

// Replaces the whole list and leaves nothing selected. Call it after Setup, which creates the
// combos anew, and before any setter that picks an item.
void TEditForm::SetCommaText(int Index, const QString& Value)
{
    if (QComboBox* combo = ComboAt(Index)) {
        combo->clear();
        combo->addItems(SplitCommaText(Value));
        combo->setCurrentIndex(-1);
    }
}

bool TEditForm::Password(int Index) const
{
    const QLineEdit* edit = TextAt(Index);
    return edit && edit->echoMode() == QLineEdit::Password;
}

void TEditForm::SetPassword(int Index, bool Value)
{
    if (QLineEdit* edit = TextAt(Index))
        edit->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

int TEditForm::MaxLength(int Index) const
{
    const QLineEdit* edit = TextAt(Index);
    return edit ? edit->maxLength() : 0;
}

void TEditForm::SetMaxLength(int Index, int Value)
{
    if (QLineEdit* edit = TextAt(Index))
        edit->setMaxLength(Value);
}

// The order of the tests does not matter, since an index has at most one input; null is left for a
// label alone or an index out of range.
QWidget* TEditForm::InputAt(int Index) const
{
    if (QLineEdit* edit = TextAt(Index))
        return edit;
    if (QComboBox* combo = ComboAt(Index))
        return combo;
    return DateAt(Index);
}

bool TEditForm::Enabled(int Index) const
{
    const QWidget* input = InputAt(Index);
    return input && input->isEnabled();
}

void TEditForm::SetEnabled(int Index, bool Value)
{
    if (QWidget* input = InputAt(Index))
        input->setEnabled(Value);
}

// An index without an input gives a pair of quotes with nothing between, whereas AsSQLDate gives
// an empty string without quotes.
QString TEditForm::AsSQLString(int Index) const { return QuotedSQL(AsString(Index)); }

QString TEditForm::AsSQLBoolean(int Index) const
{
    // A combo with nothing selected also gives 'N'.
    return AsBoolean(Index) ? QStringLiteral("'Y'") : QStringLiteral("'N'");
}

QString TEditForm::AsSQLDate(int Index) const
{
    const QDateEdit* date = DateAt(Index);
    // Uses year-month-day, such as '2024-03-01', independent of the locale and unlike the
    // day-first text of AsString.
    return date ? u'\'' + date->date().toString(QStringLiteral("yyyy-MM-dd")) + u'\'' : QString();
}

} // namespace qv
