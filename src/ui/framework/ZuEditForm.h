#pragma once
// A modal dialog that asks for a handful of values: one letter per value gives its
// input, a comma-separated list its labels; the entries are checked on accepting and
// read back through typed, indexed properties.
//
// Letters: "T" text, "N" whole number, "F" decimal number, "C" list (the caller fills
// it), "B" Yes/No list, "D" date; any other letter makes only the label.

#include "DateTimeCore.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace qv {

class TEditForm : public QDialog
{
    Q_OBJECT
public:
    explicit TEditForm(QWidget* owner = nullptr);
    ~TEditForm() override;

    // Builds the inputs; labels that do not match the letters in number change nothing.
    void Setup(const QString& Title, const QString& ValueTypes, const QString& Labels);
    // Labels from the list view's column captions.
    void Setup(const QString& Title, const QString& ValueTypes, const QTreeWidget& Labels);
    void ChangeLabels(const QString& Title, const QString& Labels);
    void ButtonCaptions(const QString& Accept, const QString& Reject);
    void ButtonsOKCancel();

    // Shows the dialog modally; true when it was accepted. Without values an "Edit ..."
    // caption becomes "Add ..." with the buttons "Create" and "Cancel".
    bool Execute();
    bool Execute(const QStringList& Values);
    // The item's caption followed by its sub-items.
    bool Execute(const QTreeWidgetItem& Item);

    int Count() const { return static_cast<int>(FLabels.size()); }
    bool Validate() const { return FValidate; }
    void SetValidate(bool value) { FValidate = value; }

    // An index out of range, or of an input of another kind, reads neutral and ignores
    // writes.
    QString AsString(int Index) const;
    void SetAsString(int Index, const QString& Value);
    int AsInteger(int Index) const;
    void SetAsInteger(int Index, int Value);
    double AsFloat(int Index) const;
    void SetAsFloat(int Index, double Value);
    // Whole day numbers; writes below 30001 (before 19 February 1982) are ignored.
    int AsDate(int Index) const;
    void SetAsDate(int Index, int Value);
    bool AsBoolean(int Index) const;
    void SetAsBoolean(int Index, bool Value);
    int AsIndex(int Index) const;
    void SetAsIndex(int Index, int Value);
    QStringList List(int Index) const;
    QString CommaText(int Index) const;
    void SetCommaText(int Index, const QString& Value);
    bool Password(int Index) const;
    void SetPassword(int Index, bool Value);
    int MaxLength(int Index) const;
    void SetMaxLength(int Index, int Value);
    bool Enabled(int Index) const;
    void SetEnabled(int Index, bool Value);
    QString AsSQLString(int Index) const;
    QString AsSQLBoolean(int Index) const;
    QString AsSQLDate(int Index) const;

    QGroupBox* Group = nullptr;
    QPushButton* BtnAccept = nullptr;
    QPushButton* BtnReject = nullptr;

    // The inputs, for callers that fill or style them; none where another kind is.
    QLabel* LabelAt(int Index) const;
    QLineEdit* TextAt(int Index) const;
    QComboBox* ComboAt(int Index) const;
    QDateEdit* DateAt(int Index) const;
    // Whichever input the index has.
    QWidget* InputAt(int Index) const;

    // The edits' kind tags.
    enum TEditKind { ekText = 0, ekInteger = 1, ekFloat = 2 };

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Clear();
    void Layout(const QStringList& labels, const QString& valueTypes);
    bool ListCheck();
    void AcceptClicked();
    bool ShowModal();
    void FillFrom(const QStringList& values);
    static int KindOf(const QLineEdit* edit);

    bool FValidate = true;
    std::vector<QLabel*> FLabels;
    std::vector<QLineEdit*> FTexts;
    std::vector<QComboBox*> FCombos;
    std::vector<QDateEdit*> FDates;
};

} // namespace qv
