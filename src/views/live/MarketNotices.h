#pragma once
// The market operator's notices of a date range: the live snapshot's recent ones, the
// archive folder's older ones read once per day, and new ones as the hub announces them;
// a search word filters the list and the selected notice's full text shows below it.

#include "FeatureForm.h"
#include "SearchableListFrame.h"
#include "Settings.h"

#include <cstdint>
#include <map>
#include <memory>

class QPlainTextEdit;
class QSplitter;

namespace qv {

class ILiveModel;
class TMarketNotice;

class TFraMarketNotices : public TFraSearchableList
{
    Q_OBJECT
public:
    // settings: none means the session's.
    explicit TFraMarketNotices(QWidget* Owner = nullptr, IRefreshNotifierPtr Hub = nullptr,
                               ISettingsPtr Settings = nullptr);

    // The live model whose snapshot and archive folder the notices come from; the frame
    // lists nothing until it is set.
    void SetLiveModel(const ILiveModel* Model) { FLiveModel = Model; }
    bool IsReady() const override;
    int CompareItems(const TListItem& Item1, const TListItem& Item2) const override;
    void RefreshList() override;

    // Keeps the notice under its day unless one of its ID is there; true when kept.
    bool AddNotice(std::shared_ptr<const TMarketNotice> Notice);
    // A notice the hub announced: kept, and listed when it is in the range and matches.
    void OnNewNotice(const TMarketNotice& Notice);

    static const TMarketNotice* NoticeOf(const TListItem& Item);
    // The text colour of a notice's row in the current theme.
    static QColor NoticeColour(const TMarketNotice& Notice);
    // How many archive files were read so far.
    int ArchiveFilesRead() const { return FArchiveFilesRead; }

    QSplitter* Splitter;
    QPlainTextEdit* MmoNotice;

protected:
    void Setup() override;
    void FillList();
    int AddNoticeItem(const std::shared_ptr<const TMarketNotice>& Notice);

private:
    void ReadArchiveDay(int Day);
    void ShowSelected();

    // Market day -> notice ID -> notice; only grows while the frame lives.
    std::map<int, std::map<std::int32_t, std::shared_ptr<const TMarketNotice>>> FNotices;
    const ILiveModel* FLiveModel = nullptr;
    ISettingsPtr FSettings;
    int FArchiveFilesRead = 0;
};

class TMarketNoticesForm : public TFeatureForm
{
    Q_OBJECT
public:
    TMarketNoticesForm();
    void Initialise(ui::TDashboard* Dashboard) override;
    // The frame's list again (new snapshot notices, the archive days not yet read).
    void RefreshDisplay() override;
    bool ShowsLiveReport() const override { return true; }
    void ThemeChanged() override;
    void ShowHelp() override;

    TFraMarketNotices* Frame() const { return FFrame; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFraMarketNotices* FFrame = nullptr;
};

} // namespace qv
