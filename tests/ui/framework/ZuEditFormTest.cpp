/*
 * Checks TEditForm, a dialog whose inputs are built from a string with one letter per input and a
 * comma-separated list of labels. Setup builds the inputs, the typed getters and setters reach
 * them by index, and Execute runs the dialog modally and tells whether it was accepted. Since
 * Execute blocks, a test queues what the user would do with WhenShown or AcceptWhenShown before
 * calling it. Where warnings matter, a TMessageCapture collects them so that their exact text can
 * be compared.
 */
#include "ZuEditForm.h"

#include "WindowTestKit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;

namespace {

// Runs action once the dialog's modal loop is up (or right away when no dialog shows).
void WhenShown(TEditForm& form, std::function<void()> action)
{
    // The zero timer fires on the next pass of an event loop, which is the one inside Execute, so
    // this has to be called before Execute. The action is copied because this function has
    // returned by then, and it is dropped if the form is not visible. With the form as context the
    // timer is cancelled when the form is destroyed first.
    QTimer::singleShot(0, &form, [&form, action] {
        if (form.isVisible())
            action();
    });
}

// An accepted dialog is hidden as soon as the click returns. One still visible has refused its
// entries, and without the reject its modal loop would never end and the test would hang.
void AcceptWhenShown(TEditForm& form)
{
    WhenShown(form, [&form] {
        form.BtnAccept->click();
        if (form.isVisible())
            form.reject(); // refused: close so the test goes on
    });
}

TEST(ZuEditFormTest, LayoutTable)
{
    struct Row
    {
        const char* types;
        // In the formulas below m is margin, r rows, p pitch, k columns and w columnWidth. For
        // "TNFCBD" that gives 0 + 3 * 44 + 106 = 238 for the height and 2 * (158 + 16) + 40 = 388
        // for the width.
        int height, width, columns, rows, columnWidth, margin, pitch;
    };
    // height m + r*p + 106, width k*(w+16)+40
    for (const Row& row : {Row{"T", 170, 252, 1, 1, 196, 12, 52}, Row{"TN", 218, 252, 1, 2, 196, 8, 52},
                           Row{"TNFC", 282, 252, 1, 4, 196, 0, 44}, Row{"TNFCBD", 238, 388, 2, 3, 158, 0, 44},
                           Row{"TTTTTTTTTTT", 282, 562, 3, 4, 158, 0, 44}}) {
        TEditForm form;
        const int n = static_cast<int>(strlen(row.types));
        QStringList labels;
        for (int i = 0; i < n; ++i)
            labels << QString("Value %1").arg(i);
        form.Setup("Values", row.types, labels.join(','));
        // Stops before the loop below would ask for labels that do not exist.
        ASSERT_EQ(form.Count(), n) << row.types;
        EXPECT_EQ(form.height(), row.height) << row.types;
        EXPECT_EQ(form.width(), row.width) << row.types;
        EXPECT_EQ(form.Group->geometry(), QRect(8, 8, row.width - 24, row.height - 86)) << row.types;
        EXPECT_EQ(form.BtnAccept->pos(), QPoint(row.width - 190, row.height - 64)) << row.types;
        EXPECT_EQ(form.BtnReject->pos(), QPoint(row.width - 107, row.height - 64)) << row.types;
        // Only the labels' vertical position is expected to follow the screen's resolution; their
        // x and width and the window's size are compared unscaled. At 96 dots per inch the factor
        // is 1, and the single label of "T" sits at 12 + 14 = 26.
        const double s = form.screen()->logicalDotsPerInchY() / 96.0;
        for (int i = 0; i < n; ++i) {
            // Inputs fill a column from top to bottom before the next one starts. With 3 rows,
            // input 4 lands in column 1, row 1, and its label at x = (158 + 16) * 1 + 16 = 190.
            const int c = i / row.rows, j = i % row.rows;
            QLabel* label = form.LabelAt(i);
            EXPECT_EQ(label->parentWidget(), form.Group);
            EXPECT_EQ(label->text(), labels[i]);
            EXPECT_EQ(label->x(), (row.columnWidth + 16) * c + 16) << row.types << i;
            EXPECT_EQ(label->width(), row.columnWidth);
            EXPECT_EQ(label->y(), qRound(s * (row.margin + j * row.pitch + 14))) << row.types << i;
            EXPECT_LT(c, row.columns);
        }
    }
}

TEST(ZuEditFormTest, LettersMakeTheirInputs)
{
    TEditForm form;
    // X stands for no kind of input, yet it keeps its place: it counts, has a label and reads as
    // empty. The quotes keep the comma inside the fifth label from splitting it in two.
    form.Setup("Mixed", "TNFCBDX", "Text,Whole,Decimal,List,\"Yes, or no\",Date,Other");
    ASSERT_EQ(form.Count(), 7);
    EXPECT_EQ(form.LabelAt(4)->text(), "Yes, or no");
    EXPECT_EQ(form.TextAt(0)->maxLength(), 50);
    EXPECT_EQ(form.TextAt(0)->text(), "");
    EXPECT_EQ(form.TextAt(1)->text(), "0");
    EXPECT_EQ(form.TextAt(1)->maxLength(), 8);
    EXPECT_EQ(form.TextAt(2)->maxLength(), 8);
    // A C list starts empty and waits for SetCommaText, whereas a B list brings its own Yes and
    // No.
    EXPECT_EQ(form.ComboAt(3)->count(), 0);
    EXPECT_EQ(form.ComboAt(3)->maxVisibleItems(), 12);
    EXPECT_FALSE(form.ComboAt(3)->isEditable());
    EXPECT_EQ(form.List(4), QStringList({"Yes", "No"}));
    ASSERT_NE(form.DateAt(5), nullptr);
    EXPECT_EQ(form.TextAt(6), nullptr);
    EXPECT_EQ(form.ComboAt(6), nullptr);
    EXPECT_EQ(form.DateAt(6), nullptr);
    EXPECT_EQ(form.AsString(6), "");
    EXPECT_EQ(form.windowTitle(), "Mixed");
    // Two columns: the date is in the narrow column and takes the short format.
    EXPECT_EQ(form.DateAt(5)->displayFormat(), QLocale().dateFormat(QLocale::ShortFormat));
    TEditForm wide;
    wide.Setup("One date", "D", "When");
    // A single column is wider, 196 against 158 in the layout table, and there the date takes the
    // long format.
    EXPECT_EQ(wide.DateAt(0)->displayFormat(), QLocale().dateFormat(QLocale::LongFormat));
}

TEST(ZuEditFormTest, MismatchedSetupAndLabelsChangeNothing)
{
    TEditForm form;
    form.Setup("First", "TN", "A,B");
    QLineEdit* first = form.TextAt(0);
    // Three letters against two labels: the call is refused before anything changes. The title
    // stays, and the unchanged pointer shows that the inputs were not rebuilt either.
    form.Setup("Second", "TNF", "A,B");
    EXPECT_EQ(form.windowTitle(), "First");
    EXPECT_EQ(form.TextAt(0), first);
    form.ChangeLabels("Third", "X");
    EXPECT_EQ(form.windowTitle(), "First");
    form.ChangeLabels("Third", "X,Y");
    EXPECT_EQ(form.windowTitle(), "Third");
    EXPECT_EQ(form.LabelAt(1)->text(), "Y");
    // A new Setup replaces the inputs.
    form.Setup("Fourth", "C", "Only");
    EXPECT_EQ(form.Count(), 1);
    EXPECT_EQ(form.TextAt(0), nullptr);
    // No event loop has run since Setup, so the old edits must already be gone at this point and
    // not merely be waiting for deletion.
    EXPECT_EQ(form.findChildren<QLineEdit*>().size(), 0);
}

TEST(ZuEditFormTest, OneListGetsOKAndCancelButTwoListsKeepTheButtons)
{
    TEditForm one;
    EXPECT_EQ(one.BtnAccept->text(), "Save");
    EXPECT_EQ(one.BtnReject->text(), "Close");
    // A lone C list is a plain choice, so the buttons change from the Save and Close they carry
    // before Setup.
    one.Setup("Pick", "C", "Region");
    EXPECT_EQ(one.BtnAccept->text(), "OK");
    EXPECT_EQ(one.BtnReject->text(), "Cancel");
    TEditForm two;
    two.Setup("Pick", "CC", "Region,State");
    EXPECT_EQ(two.BtnAccept->text(), "Save");
    EXPECT_EQ(two.BtnReject->text(), "Close");
}

TEST(ZuEditFormTest, NumberInputsSwallowForeignKeys)
{
    TEditForm form;
    form.Setup("Numbers", "NFT", "Whole,Decimal,Text");
    QLineEdit* whole = form.TextAt(0);
    QLineEdit* decimal = form.TextAt(1);
    QLineEdit* text = form.TextAt(2);
    // Number inputs start with "0", which would otherwise stay in front of the typed digits.
    for (QLineEdit* edit : {whole, decimal, text})
        edit->clear();
    QTest::keyClicks(decimal, "1.2.3");
    // The second point is swallowed and the digit after it still goes in: 1.2.3 becomes 1.23. The
    // minus and the letter typed next vanish too, and only the 4 is added.
    EXPECT_EQ(decimal->text(), "1.23");
    QTest::keyClicks(decimal, "-4a");
    EXPECT_EQ(decimal->text(), "1.234");
    QTest::keyClicks(whole, "-12.5x");
    // A whole number takes neither sign nor point, so -12.5x leaves 125.
    EXPECT_EQ(whole->text(), "125");
    // Editing keys have to pass the filter, or a wrong digit could not be taken out again.
    QTest::keyClick(whole, Qt::Key_Backspace);
    EXPECT_EQ(whole->text(), "12");
    QTest::keyClicks(text, "-a.b");
    EXPECT_EQ(text->text(), "-a.b");
}

TEST(ZuEditFormTest, AcceptingChecksTheEntries)
{
    qv::test::TMessageCapture messages;
    TEditForm form;
    form.Setup("Check", "TNFC", "Name,Count,Rate,Region");
    form.SetCommaText(3, "NSW,VIC");
    form.TextAt(1)->setText("");
    form.TextAt(2)->setText("x");
    WhenShown(form, [&] {
        // The selection has to be cleared while the dialog is up, because Execute selects the
        // first item of each list before showing it.
        form.ComboAt(3)->setCurrentIndex(-1);
        form.BtnAccept->click();
        EXPECT_TRUE(form.isVisible()) << "refused entries keep the dialog open";
        form.reject();
    });
    EXPECT_FALSE(form.Execute());
    // One warning names all the refused inputs by label, in input order: an empty text, an empty
    // number, a text that is no number and a list without a selection.
    EXPECT_EQ(messages.Warnings, QStringList({"Please check the following entries:\nName\nCount\nRate\nRegion"}));

    // Emptied so that the check after the second run speaks for that run alone.
    messages.Warnings.clear();
    form.TextAt(0)->setText("Unit");
    form.TextAt(1)->setText("7");
    form.TextAt(2)->setText("2.5");
    AcceptWhenShown(form);
    EXPECT_TRUE(form.Execute());
    EXPECT_TRUE(messages.Warnings.isEmpty());
    // The selection cleared in the first run is not carried over; the second Execute has chosen
    // the first item again.
    EXPECT_EQ(form.AsString(3), "NSW");
    EXPECT_EQ(form.AsInteger(1), 7);
    EXPECT_DOUBLE_EQ(form.AsFloat(2), 2.5);

    // Without validation an empty text is accepted.
    TEditForm loose;
    loose.Setup("Loose", "T", "Name");
    loose.SetValidate(false);
    AcceptWhenShown(loose);
    EXPECT_TRUE(loose.Execute());
}

TEST(ZuEditFormTest, EmptyListsStopExecuteBeforeTheDialogShows)
{
    qv::test::TMessageCapture messages;
    TEditForm form;
    form.Setup("Lists", "TCC", "Name,Region,State");
    // Only the third input's list is filled, so Region alone is missing. The empty Name is not
    // reported, as this check looks at lists and not at texts.
    form.SetCommaText(2, "NSW");
    bool shown = false;
    WhenShown(form, [&] {
        shown = true;
        form.reject();
    });
    EXPECT_FALSE(form.Execute());
    // Passing values does not help: a list without items stops this form of Execute as well.
    EXPECT_FALSE(form.Execute(QStringList({"a", "b", "NSW"})));
    // The queued step is still waiting, as no event loop has run. It fires here, finds the form
    // hidden and does nothing, so shown would be true only if a dialog had come up.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(messages.Warnings, QStringList({"The following data is missing:\nRegion",
                                              "The following data is missing:\nRegion"}));
}

TEST(ZuEditFormTest, EditCaptionBecomesAddWithCreateAndCancel)
{
    TEditForm form;
    form.Setup("Edit Region", "T", "Region");
    AcceptWhenShown(form);
    form.SetValidate(false);
    EXPECT_TRUE(form.Execute(QStringList({"NSW1"})));
    EXPECT_EQ(form.windowTitle(), "Edit Region") << "values leave the caption";
    EXPECT_EQ(form.BtnAccept->text(), "Save");
    // Two values for one input are refused without showing the dialog. No accepting step is queued
    // here, so a dialog that did open would wait for ever.
    EXPECT_FALSE(form.Execute(QStringList({"a", "b"})));

    form.SetValidate(false);
    AcceptWhenShown(form);
    // Execute without values means a new entry, so the caption's "Edit" becomes "Add" and the
    // buttons follow. The call with values above left both as they were.
    EXPECT_TRUE(form.Execute());
    EXPECT_EQ(form.windowTitle(), "Add Region");
    EXPECT_EQ(form.BtnAccept->text(), "Create");
    EXPECT_EQ(form.BtnReject->text(), "Cancel");

    TEditForm lower;
    // The leading word is matched whatever its case and replaced by a capitalised "Add"; the rest
    // of the caption is kept.
    lower.Setup("edit unit", "B", "Unit");
    lower.SetValidate(false);
    AcceptWhenShown(lower);
    EXPECT_TRUE(lower.Execute());
    EXPECT_EQ(lower.windowTitle(), "Add unit");
    EXPECT_EQ(lower.AsIndex(0), 0) << "Execute selects the first item of each list";
}

TEST(ZuEditFormTest, ExecuteWithValuesFillsEachKind)
{
    TEditForm form;
    form.Setup("Values", "TCDB", "Name,Region,Date,Flag");
    form.SetCommaText(1, "NSW,VIC");
    form.SetValidate(false);
    AcceptWhenShown(form);
    // One text per input, in input order. The date is read day first, since 19 could not be a
    // month.
    EXPECT_TRUE(form.Execute(QStringList({"Bayswater", "QLD", "19/02/1982", "No"})));
    EXPECT_EQ(form.AsString(0), "Bayswater");
    EXPECT_EQ(form.AsString(1), "NSW") << "no equal item: the first";
    // Dates are held as whole day numbers; 30001 stands for 19 February 1982.
    EXPECT_EQ(form.AsDate(2), 30001);
    EXPECT_EQ(form.AsString(2), "19/02/1982");
    EXPECT_FALSE(form.AsBoolean(3));
    EXPECT_EQ(form.AsSQLBoolean(3), "'N'");

    QTreeWidget list;
    list.setHeaderLabels({"Name", "Region", "Date", "Flag"});
    auto* item = new QTreeWidgetItem(&list, QStringList({"Eraring", "VIC", "not a date", "Yes"}));
    AcceptWhenShown(form);
    // Here the values come from the row's columns, column 0 going to input 0 and so on, so the
    // columns have to be in the order of the inputs.
    EXPECT_TRUE(form.Execute(*item));
    EXPECT_EQ(form.AsString(0), "Eraring");
    EXPECT_EQ(form.AsString(1), "VIC");
    EXPECT_EQ(form.AsDate(2), static_cast<int>(qv::Date())) << "no date: today";
    EXPECT_TRUE(form.AsBoolean(3));
    EXPECT_EQ(form.AsSQLBoolean(3), "'Y'");

    TEditForm fromColumns;
    // The labels can also come from a list's column headers, which then have to match the letters
    // in number.
    fromColumns.Setup("Columns", "TTTT", list);
    EXPECT_EQ(fromColumns.LabelAt(3)->text(), "Flag");
}

TEST(ZuEditFormTest, TypedPropertiesAndNeutralValues)
{
    TEditForm form;
    form.Setup("Props", "TNFDCB", "Name,Count,Rate,When,Region,Flag");
    // Dates: 30000 is ignored, 30001 is 19 February 1982.
    form.SetAsDate(3, 35000);
    form.SetAsDate(3, 30000);
    EXPECT_EQ(form.AsDate(3), 35000);
    form.SetAsDate(3, 30001);
    EXPECT_EQ(form.DateAt(3)->date(), QDate(1982, 2, 19));
    EXPECT_EQ(form.AsSQLDate(3), "'1982-02-19'");
    form.SetAsString(3, "05/06/2024");
    EXPECT_EQ(form.AsString(3), "05/06/2024");

    form.SetAsString(0, "O'Neil");
    // The quote inside the text is doubled, so that it does not end the SQL literal early.
    EXPECT_EQ(form.AsSQLString(0), "'O''Neil'");
    // Integer and float writes go to their own kind only.
    form.SetAsInteger(1, 42);
    form.SetAsInteger(2, 42);
    form.SetAsFloat(2, 2.5);
    form.SetAsFloat(1, 9.75);
    EXPECT_EQ(form.AsString(1), "42");
    EXPECT_DOUBLE_EQ(form.AsFloat(2), 2.5);
    // In a locale with group separators the number is still written without them.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    form.SetAsFloat(2, 12345.5);
    // Formatted by the Australian locale this would read 12,345.5, and the input accepts only
    // digits and a point.
    EXPECT_EQ(form.AsString(2), "12345.5");
    EXPECT_DOUBLE_EQ(form.AsFloat(2), 12345.5);
    // The default locale belongs to the whole process, and other tests here read their date
    // formats from it, so it has to be put back.
    QLocale::setDefault(saved);
    EXPECT_EQ(form.AsInteger(0), 0) << "not a number reads 0";

    form.SetCommaText(4, "NSW,\"Far, North\",VIC");
    EXPECT_EQ(form.List(4), QStringList({"NSW", "Far, North", "VIC"}));
    EXPECT_EQ(form.CommaText(4), "NSW,\"Far, North\",VIC");
    form.SetAsString(4, "VIC");
    EXPECT_EQ(form.AsIndex(4), 2);
    // Setting a text the list lacks clears the selection. This differs from Execute with values,
    // which falls back to the first item.
    form.SetAsString(4, "TAS");
    EXPECT_EQ(form.AsIndex(4), -1);
    EXPECT_EQ(form.AsString(4), "");
    form.SetAsIndex(4, 1);
    EXPECT_EQ(form.AsString(4), "Far, North");

    // Setup selects nothing in a Yes/No list, and no selection reads as false, just like No.
    EXPECT_FALSE(form.AsBoolean(5)) << "no selection";
    form.SetAsBoolean(5, true);
    EXPECT_TRUE(form.AsBoolean(5));
    form.SetAsBoolean(5, false);
    EXPECT_FALSE(form.AsBoolean(5));
    EXPECT_EQ(form.AsString(5), "No");

    form.SetPassword(0, true);
    EXPECT_TRUE(form.Password(0));
    form.SetPassword(0, false);
    EXPECT_FALSE(form.Password(0));
    form.SetMaxLength(0, 12);
    EXPECT_EQ(form.MaxLength(0), 12);
    form.SetEnabled(4, false);
    EXPECT_FALSE(form.Enabled(4));
    EXPECT_TRUE(form.Enabled(3));

    // Out of range, or of another kind: neutral reads, writes ignored.
    for (int index : {-1, 6, 99}) {
        form.SetAsString(index, "x");
        form.SetEnabled(index, true);
        EXPECT_EQ(form.AsString(index), "");
        EXPECT_EQ(form.AsInteger(index), 0);
        EXPECT_EQ(form.AsFloat(index), 0.0);
        EXPECT_EQ(form.AsDate(index), 0);
        EXPECT_FALSE(form.AsBoolean(index));
        EXPECT_EQ(form.AsIndex(index), -1);
        EXPECT_TRUE(form.List(index).isEmpty());
        EXPECT_EQ(form.MaxLength(index), 0);
        EXPECT_FALSE(form.Enabled(index));
        EXPECT_EQ(form.AsSQLDate(index), "");
        // The neutral values differ: a date without an input gives an empty text, but a flag still
        // gives a complete SQL literal, 'N'.
        EXPECT_EQ(form.AsSQLBoolean(index), "'N'");
    }
    // Valid indexes asked for the wrong kind give the same neutral answers: a text has no item
    // index, date or list, and a list has no maximum length.
    EXPECT_EQ(form.AsIndex(0), -1);
    EXPECT_EQ(form.AsDate(0), 0);
    EXPECT_EQ(form.MaxLength(4), 0);
    EXPECT_EQ(form.CommaText(0), "");
}

TEST(ZuEditFormTest, FocusGoesToTheFirstInputWhenItIsAnEdit)
{
    TEditForm form;
    form.Setup("Focus", "TN", "A,B");
    QWidget* focused = nullptr;
    WhenShown(form, [&] {
        // The focus is read while the dialog runs. focusWidget names the child that last received
        // it within this window, so the test does not need the window to be the active one.
        focused = form.focusWidget();
        form.reject();
    });
    form.Execute();
    EXPECT_EQ(focused, form.TextAt(0));

    TEditForm list;
    list.Setup("Focus", "BT", "A,B");
    WhenShown(list, [&] {
        focused = list.focusWidget();
        list.reject();
    });
    list.Execute();
    // When the first input is a list, the focus goes to the reject button and not on to the next
    // edit.
    EXPECT_EQ(focused, list.BtnReject);
}

} // namespace
