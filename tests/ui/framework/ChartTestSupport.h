#pragma once
// Dummy chart windows over a settings folder of their own, and a clipboard that keeps
// what the windows copy.

#include "BaseDisplayWithGrid.h"
#include "BaseDisplayWithListView.h"
#include "Settings.h"
#include "TestSupport.h"
#include "WindowTestKit.h"
#include "ZuVcl.Clipboard.h"

#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {

// A chart window as the analysis windows stand on the base; its settings given
// directly rather than through Execute.
template <class TBase>
class TDummyChartWindow : public TBase
{
public:
    explicit TDummyChartWindow(ISettingsPtr AppSettings = {})
    {
        this->setObjectName(QStringLiteral("DummyChart"));
        this->Settings = std::move(AppSettings);
    }
    void UseSettings(ISettingsPtr AppSettings) { this->Settings = std::move(AppSettings); }
    using TBase::FTableTitle;
};
using TGridChart = TDummyChartWindow<TfrmBaseDisplayWithGrid>;
using TListChart = TDummyChartWindow<TfrmBaseDisplayWithListView>;

// Keeps the last text and picture put on the clipboard; refuses when told to.
class TClipboardCapture
{
public:
    TClipboardCapture()
    {
        FPrevious = ZuVcl::Clipboard::SetClipboardWriter([this](std::unique_ptr<QMimeData> data) {
            if (Refuse)
                throw EClipboardException(QStringLiteral("held"));
            ++Writes;
            Text = data->hasText() ? data->text() : QString();
            Image = data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
        });
    }
    ~TClipboardCapture() { ZuVcl::Clipboard::SetClipboardWriter(std::move(FPrevious)); }
    TClipboardCapture(const TClipboardCapture&) = delete;
    TClipboardCapture& operator=(const TClipboardCapture&) = delete;

    QString Text;
    QImage Image;
    int Writes = 0;
    bool Refuse = false;

private:
    ZuVcl::Clipboard::TClipboardWriter FPrevious;
};

// Settings in a temporary folder, the theme reset around each test.
class ChartWindowTest : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        ASSERT_TRUE(FFolder.isValid());
        FSettings = std::make_shared<TSettings>(TSettings::TOptions{FFolder.path(), FFolder.path() + "/bin",
                                                                    FFolder.path() + "/share", nullptr});
    }
    void TearDown() override
    {
        FSettings.reset();
        ScreenshotTest::TearDown();
    }

    QTemporaryDir FFolder{TestHome() + "/charts-XXXXXX"};
    std::shared_ptr<TSettings> FSettings;
};

} // namespace qv::test
