#pragma once
// The search bar of the searchable lists: a date range and a search word. Typing does
// not search by itself; Return in the word, or a change of either date, does.

#include "DateTimeCore.h"

#include <QFrame>

#include <functional>

QT_BEGIN_NAMESPACE
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QToolButton;
QT_END_NAMESPACE

namespace qv {

class TFraSearchInDateRange : public QFrame
{
    Q_OBJECT
public:
    explicit TFraSearchInDateRange(QWidget* parent = nullptr);

    // Both dates and an empty word; the end date may not be earlier than the start.
    void Reset(TDateTime DateFrom, TDateTime DateTo);
    // Hides the bar, then tells OnClose.
    void Close();

    TDateTime DateFrom() const;
    TDateTime DateTo() const;
    // The word in lower case (the letters A to Z only).
    QString SearchWord() const;
    TDateTime DefaultFrom() const { return FDefaultFrom; }
    TDateTime DefaultTo() const { return FDefaultTo; }

    std::function<void()> OnSearch;
    std::function<void()> OnClose;

    QLabel* LblFrom;
    QDateTimeEdit* DtpFrom;
    QLabel* LblTo;
    QDateTimeEdit* DtpTo;
    QLabel* LblSearch;
    QLineEdit* EdtSearch;
    QToolButton* BtnClose;

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FromChanged();
    void FocusSearchWord();
    void SizeDatePickers();
    void Search();

    TDateTime FDefaultFrom = 0;
    TDateTime FDefaultTo = 0;
};

} // namespace qv
