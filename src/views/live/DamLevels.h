#pragma once
// The storage of the hydro-electric dams, grouped by owning company, from the
// application servers' "DamLevels.dat": the local copy at once, then a fresh download.

#include "FeatureForm.h"

#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TDamLevelsForm : public TFeatureForm
{
    Q_OBJECT
public:
    // The list's columns; the texts of a line's item sit from column 1 on.
    enum TColumn : int {
        colGroup, colName, colCompany, colRegion, colCapacity, colVolume, colEnergy, colYearAgo, colLastUpd,
        colTrend, colFull, ColumnCount
    };
    static constexpr const char* FileName = "DamLevels.dat";

    TDamLevelsForm();
    void Initialise(ui::TDashboard* Dashboard) override;
    // The base's, then the list again from the local file.
    void RefreshDisplay() override;
    bool ShowsLiveReport() const override { return true; }
    void ThemeChanged() override;
    void ShowHelp() override;

    // Fetches the file into the application-local folder; the list follows on success.
    void DownloadDamLevelFile();
    // The list anew from the local file (none: an empty list); nothing once closing.
    void LoadDamLevels();

    QTreeWidget* List() const { return FList; }
    // The local file the list is read from.
    static QString LocalFile();

    // A line's item texts, from the file's fields (ten at least); a line the list cannot
    // show gives the reason instead.
    struct TDamItem
    {
        QStringList Texts; // text k belongs to column k + 1
        QString Error;
    };
    static TDamItem ItemTexts(const QString& line);
    // What a stored text of the column shows; ok is false when it does not convert.
    static QString CellText(int column, const QString& text, bool* ok);
    // The group caption's totals, from the sums of capacity and volume.
    static QString GroupTotals(qint64 capacity, qint64 volume);

private:
    void AddItem(QTreeWidgetItem& group, const QStringList& texts);
    void Recolour();

    QTreeWidget* FList;
};

} // namespace qv
