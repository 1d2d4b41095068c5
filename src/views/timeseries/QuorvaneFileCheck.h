#pragma once
// A tool window that checks the qv2 day files of a folder over a range of days: one line
// per day that needs attention (missing, cut short, damaged, missing values, units
// that came or went since the previous good day), from which damaged files can be
// deleted, a file exported as CSV, or the list saved.

#include "QuorvaneForm.h"
#include "ZuNemMarket.h"
#include "ZuTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

QT_BEGIN_NAMESPACE
class QDateEdit;
class QListWidget;
class QPushButton;
QT_END_NAMESPACE

namespace qv {

class TQuorvaneFileCheckForm : public TQuorvaneForm
{
    Q_OBJECT
public:
    // Asks for the name to save to (title, proposed name, filter); empty when cancelled.
    using TAskSaveName = std::function<QString(QWidget* owner, const QString& title, const QString& proposed,
                                               const QString& filter)>;

    // Without a registry the one of the service locator reads the files.
    explicit TQuorvaneFileCheckForm(QWidget* owner = nullptr, IMarketDataPtr marketData = {});
    ~TQuorvaneFileCheckForm() override;

    // Frees itself when closed.
    // Checks the last seven days before today in folder and shows the window.
    void Execute(const QString& folder);
    // A new window over the folder, owned by owner, shown; it frees itself when closed.
    static void Open(QWidget* owner, const QString& folder);

    // Checks folder over the days from startDate to endDate, without showing the window.
    void CheckRange(const QString& folder, TIntDate startDate, TIntDate endDate);
    // The report lines, in day order.
    QStringList Lines() const;
    void SetAskSaveName(TAskSaveName ask) { FAskSaveName = std::move(ask); }

    void BtnCheckFilesClick();
    void BtnDeleteClick();
    void BtnExportClick();
    void BtnSaveClick();

private:
    QString PathOf(const QString& line) const;

    QDateEdit* CmbStart;
    QDateEdit* CmbEnd;
    QPushButton* BtnCheckFiles;
    QPushButton* BtnSave;
    QPushButton* BtnDelete;
    QPushButton* BtnExport;
    QListWidget* List;
    QString FFolder;
    IMarketDataPtr FMarketData;
    TAskSaveName FAskSaveName;
};

} // namespace qv
