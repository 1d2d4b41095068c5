/*
 * Gives dashboard tests small feature windows, each with a title label and a fixed price table,
 * opened over settings in a temporary folder. A new window takes its type, caption and bounds from
 * static fields, so these are set before it is opened; the fixture's Open does so for type and
 * caption, and SetUp puts the defaults back. SetUp installs the ui dashboard factory before it
 * makes the settings and loads the dashboards. TearDown goes the other way: settings first, then
 * the previous factory.
 */
#pragma once
// Dummy feature windows and a settings folder of their own for the dashboard tests.

#include "DashboardForm.h"
#include "DashboardUnit.h"
#include "FeatureForm.h"
#include "PriceBarIntf.h"
#include "Settings.h"
#include "SettingsDataFile.h"
#include "TestSupport.h"
#include "WindowTestKit.h"
#include "ZuExceptions.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qv::test {

// The main window, as the windows are handed it.
class TMainWindowStandIn final : public IPriceBarForm
{
};

// Creation data that says when it is freed.
class TCountedFormData : public TFormData
{
public:
    // A null counter, the default, turns the counting off; a given one must outlive this object,
    // since the destructor writes to it.
    explicit TCountedFormData(int* freed = nullptr) : FFreed(freed) {}
    ~TCountedFormData() override
    {
        if (FFreed)
            ++*FFreed;
    }

private:
    int* FFreed;
};

// A feature window of a chosen type; docks as the windows do in Initialise. Its
// settings go to its section of "TimeMachines.dat" when it is one.
class TDummyForm : public TFeatureForm
{
public:
    TDummyForm()
    {
        setObjectName(QStringLiteral("DummyForm"));
        setWindowTitle(NextCaption.isEmpty() ? QStringLiteral("Dummy") : NextCaption);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(windowTitle(), this);
        label->setObjectName(QStringLiteral("lblContent"));
        layout->addWidget(label);
        auto* table = new QTableWidget(3, 2, this);
        table->setHorizontalHeaderLabels({QStringLiteral("Region"), QStringLiteral("Price")});
        const char* rows[][2] = {{"NSW1", "88.20"}, {"QLD1", "71.05"}, {"VIC1", "64.90"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                table->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
        TQuorvaneThemes::ApplyToGrid(*table);
        layout->addWidget(table);
        setGeometry(NextBounds);
        // Copied after setGeometry so they hold the requested bounds: by default NewLeft 120,
        // NewTop 80, NewWidth 320 and NewHeight 200.
        NewTop = y();
        NewLeft = x();
        NewWidth = width();
        NewHeight = height();
    }

    void Initialise(ui::TDashboard* Dashboard) override
    {
        TFeatureForm::Initialise(Dashboard);
        // NextType and NextSettingsParam are read here and not in the constructor. The forced
        // failure comes after this call, so the exception leaves a window that has already been
        // through docking.
        DisplayDockWindow(NextType, Dashboard, NextSettingsParam, QStringLiteral("Time Machine"));
        if (FailInitialise)
            throw EApplicationException(QStringLiteral("initialise failed"));
    }

    void SaveSettings() override
    {
        if (FailSave)
            throw EInOutError(QStringLiteral("disk full"));
        // A window without a DockedForm skips its own section, but the base class still saves. A
        // time machine titled "Alarms" writes the line Saved=Alarms.
        if (DockedForm() && DockedForm()->DashboardFormSettings->FormType == TFormType::ftTimeMachine) {
            TSettingsDataFile file(QStringLiteral("TimeMachines.dat"));
            file.UpdateSection(Dashboard(), windowTitle(), {QStringLiteral("Saved=") + windowTitle()});
        }
        TFeatureForm::SaveSettings();
    }

    using TFeatureForm::DisplayDockWindow;

    // Shared by every dummy window, TSingleForm included, so a value stays in force for later
    // windows until a test or SetUp changes it.
    static inline TFormType NextType = TFormType::ftTimeMachine;
    static inline QString NextSettingsParam;
    static inline QString NextCaption;
    static inline QRect NextBounds{120, 80, 320, 200};
    static inline bool FailInitialise = false;
    static inline bool FailSave = false;
};

// Only one may be open.
class TSingleForm : public TDummyForm
{
public:
    TSingleForm() { Instance = this; }
    // The QPointer clears itself when the window is deleted, so this gives null once the single
    // window is gone.
    static TFeatureForm* FindExistingForm(TFormData*) { return Instance.data(); }
    static inline QPointer<TSingleForm> Instance;
};

// A settings service over a temporary settings folder, the framework's dashboards, and
// the floating dashboard shown (hidden) as the main window shows it at start-up.
class DashboardTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        FPreviousFactory = TDashboardList::SetFactory({});
        ui::TDashboard::InstallFactory();
        ASSERT_TRUE(FFolder.isValid());
        FSettings = std::make_shared<TSettings>(TSettings::TOptions{FFolder.path(), FFolder.path() + "/bin",
                                                                    FFolder.path() + "/share", nullptr});
        TDummyForm::NextType = TFormType::ftTimeMachine;
        TDummyForm::NextSettingsParam.clear();
        TDummyForm::NextCaption.clear();
        TDummyForm::NextBounds = QRect(120, 80, 320, 200);
        TDummyForm::FailInitialise = TDummyForm::FailSave = false;
        List().Load(true);
        Floating().Show(false);
    }

    void TearDown() override
    {
        FSettings.reset(); // the dashboards with their windows
        TDashboardList::SetFactory(std::move(FPreviousFactory));
        ThemeTest::TearDown();
    }

    TDashboardList& List() { return FSettings->GetDashboards(); }
    ui::TDashboard& Floating() { return *ui::TDashboard::Of(List().FloatingDashboard()); }
    // Asking twice for one name gives the same dashboard, as it is created only when the list
    // finds none of that name.
    ui::TDashboard& Named(const QString& name)
    {
        qv::TDashboard* found = List().FindByName(name);
        return *ui::TDashboard::Of(found ? found : &List().CreateNewDashboard(name));
    }
    QString PathOf(const QString& fileName) const { return FFolder.filePath(fileName); }
    // A failed ASSERT leaves only this function, so the test itself goes on.
    void WriteFile(const QString& fileName, const QByteArray& content) const
    {
        QFile file(PathOf(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }
    QByteArray ReadFile(const QString& fileName) const
    {
        QFile file(PathOf(fileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Type and caption are set on each call, so an omitted caption means the title "Dummy";
    // NextBounds, NextSettingsParam and the failure flags keep what the test gave them.
    template <class T = TDummyForm>
    T* Open(TDashboardCreateMode mode, ui::TDashboard* dashboard = nullptr, TFormType type = TFormType::ftTimeMachine,
            const QString& caption = {}, std::unique_ptr<TFormData> data = std::make_unique<TCountedFormData>())
    {
        TDummyForm::NextType = type;
        TDummyForm::NextCaption = caption;
        return TFeatureForm::Execute<T>(FSettings, &FMainWindow, dashboard, mode, nullptr, nullptr, std::move(data));
    }

    // Opens a new window and moves it into the shown dashboard.
    TDummyForm* OpenIn(ui::TDashboard& dashboard, TFormType type, const QString& caption)
    {
        TDummyForm* form = Open(TDashboardCreateMode::dcmNew, nullptr, type, caption);
        form->MoveToDashboard(dashboard);
        return form;
    }

    QTemporaryDir FFolder{TestHome() + "/settings-XXXXXX"};
    std::shared_ptr<TSettings> FSettings;
    // Declared after FSettings and so destroyed before it; the reset in TearDown lets the settings
    // go while this object still exists.
    TMainWindowStandIn FMainWindow;
    TDashboardList::TFactory FPreviousFactory;
};

} // namespace qv::test
