/*
 * Builds the window of one dashboard, fills it from the dashboard's file and turns its present
 * state back into file content. LoadDashboard makes a dock panel and a windowless record for each
 * accepted entry, then restores the saved layout over them. Each panel raises a count that
 * UpdateDashboardPanelsReady lowers, and closeEvent refuses to close until it is back at zero.
 * Saving starts in the dashboard, which asks LayoutFile for the bytes. The dashboard owns the
 * records and the dock window owns the panels, so the destructor has to take them down in a fixed
 * order.
 */
#include "DashboardForm.h"

#include "AtomicFile.h"
#include "DashboardUnit.h"
#include "FeatureForm.h"
#include "HelpLinks.h"
#include "Logger.h"
#include "ZuCompression.h"
#include "ZuExceptions.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMoveEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The global saved charts a dashboard opened for the first time starts from.
const TFormType cCopiedCompanionTypes[] = {TFormType::ftTimeMachine, TFormType::ftLiveMarket,
                                           TFormType::ftForwardPrices};
// CopyInCompanions uses the same name in two places, the dashboard's own settings path and the
// shared folder. The default branch serves ftForwardPrices, so a type added to
// cCopiedCompanionTypes needs its own case here or it would be given ForwardPrices.dat.
QString CompanionOf(TFormType type)
{
    switch (type) {
    case TFormType::ftTimeMachine:
        return QStringLiteral("TimeMachines.dat");
    case TFormType::ftLiveMarket:
        return QStringLiteral("LiveCharts.dat");
    default:
        return QStringLiteral("ForwardPrices.dat");
    }
}

QToolButton* TitleButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TfrmDashboard::TfrmDashboard(ui::TDashboard& Dashboard) : FDashboard(Dashboard)
{
    setObjectName(QStringLiteral("frmDashboard"));
    // An accepted close frees the window, so the destructor runs after the user closes it as well
    // as when the dashboard deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("TitleBar"));
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(6, 2, 2, 2);
    auto* heading = new QLabel(QStringLiteral("Quorvane®"), title);
    heading->setObjectName(QStringLiteral("pnlTitleHeading"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    titleLayout->addWidget(heading);
    titleLayout->addStretch();
    QToolButton* options = TitleButton(QStringLiteral("BtnOptions"), QStringLiteral("Options"), title);
    QToolButton* help = TitleButton(QStringLiteral("BtnHelp"), QStringLiteral("?"), title);
    titleLayout->addWidget(options);
    titleLayout->addWidget(help);
    layout->addWidget(title);

    FDockSite = new QMainWindow(this);
    FDockSite->setWindowFlags(Qt::Widget); // a dock window is a window of its own unless told
    FDockSite->setObjectName(QStringLiteral("MainDockSite"));
    FDockSite->setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks
                              | QMainWindow::AnimatedDocks);
    FDockSite->setDockNestingEnabled(true);
    // The stretch factor of 1 gives the dock window all the height the title bar leaves over.
    layout->addWidget(FDockSite, 1);

    FOptions = new QMenu(this);
    FOptions->setObjectName(QStringLiteral("puOptions"));
    QMenu* legends = FOptions->addMenu(QStringLiteral("Legends"));
    legends->addAction(QStringLiteral("Show all"), this, [this] {
        ForEachChart([](IChartDisplay& c) { c.ShowLegend(true); });
    });
    legends->addAction(QStringLiteral("Hide all"), this, [this] {
        ForEachChart([](IChartDisplay& c) { c.ShowLegend(false); });
    });
    QMenu* tooltips = FOptions->addMenu(QStringLiteral("Tooltips"));
    tooltips->addAction(QStringLiteral("Show all"), this, [this] {
        ForEachChart([](IChartDisplay& c) { c.ShowTooltip(true); });
    });
    tooltips->addAction(QStringLiteral("Hide all"), this, [this] {
        ForEachChart([](IChartDisplay& c) { c.ShowTooltip(false); });
    });
    QMenu* lineWidth = FOptions->addMenu(QStringLiteral("Line Width"));
    for (const char* caption : {"&1", "&2", "&3", "&4"}) {
        QAction* item = lineWidth->addAction(QString::fromLatin1(caption));
        // The width is read back from the item's caption when it is chosen: "&3" loses its
        // mnemonic mark and becomes 3. A caption that does not parse as a number gives 2.
        connect(item, &QAction::triggered, this, [this, item] {
            bool ok = false;
            int width = item->text().remove(u'&').toInt(&ok);
            if (!ok)
                width = 2;
            ForEachChart([width](IChartDisplay& c) { c.SetLineWidth(width); });
        });
    }
    FOptions->addSeparator();
    QAction* save = FOptions->addAction(QStringLiteral("Save Dashboard"), this, [this] { FDashboard.SaveFile(); });
    save->setObjectName(QStringLiteral("mnuSave"));

    // popup() expects screen coordinates; the point (0, height) of the button puts the menu
    // directly under its left edge.
    connect(options, &QToolButton::clicked, this,
            [this, options] { FOptions->popup(options->mapToGlobal(QPoint(0, options->height()))); });
    connect(help, &QToolButton::clicked, this, [] { HelpLinks::ShowHelp(QStringLiteral("TfrmDashboard")); });

    resize(800, 600);
    ThemeChanged();
}

TfrmDashboard::~TfrmDashboard()
{
    // The panels and their windows go first: each window takes its record out of the
    // dashboard's list. Then the dashboard forgets the window and the entries whose
    // windows never came.
    const QList<TQuorvaneFloatingForm*> panels = FDockSite->findChildren<TQuorvaneFloatingForm*>();
    // The dock window is a child widget, so without this loop it and its panels would die in the
    // base destructor, after the dashboard had already cleared its records. findChildren returned
    // a separate list, which deleting the panels does not change.
    for (TQuorvaneFloatingForm* panel : panels)
        delete panel;
    FDashboard.DashboardFormClosed();
}

bool TfrmDashboard::IsFloatingDashboard() const { return FDashboard.IsFloatingDashboard(); }

void TfrmDashboard::ThemeChanged()
{
    TTaskbarForm::ThemeChanged();
}

// The dashboard's handler goes first, so the docked windows see a key before the base class does.
// OnDialogKey stays empty until Show has finished loading, and calling an empty std::function
// would throw, hence the test.
void TfrmDashboard::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    if (OnDialogKey)
        OnDialogKey(Msg, Handled);
    if (!Handled)
        TTaskbarForm::DoDialogKey(Msg, Handled);
}

// Undoes one increment made by LoadDashboard. The count stops at zero, so surplus calls cannot
// make it negative and hide panels counted later from closeEvent.
void TfrmDashboard::UpdateDashboardPanelsReady()
{
    if (DockPanelsLoading > 0)
        --DockPanelsLoading;
}

TQuorvaneFloatingForm* TfrmDashboard::CreatePanel(const QString& Name, const QString& Caption)
{
    // The dock window as parent owns the panel and makes it reachable through findChild, which
    // restoring, saving and the destructor rely on. The panel is not placed yet; the caller adds
    // it to a dock area.
    auto* panel = new TQuorvaneFloatingForm(Name, FDockSite);
    panel->setWindowTitle(Caption);
    return panel;
}

void TfrmDashboard::LoadDashboard()
{
    // A missing or empty file is a dashboard without saved content: nothing is placed, no
    // companions are copied, and XMLLoaded stays false.
    if (XMLLoaded || !FDashboard.FileExists() || QFileInfo(FDashboard.FileName()).size() == 0)
        return;
    QFile file(FDashboard.FileName());
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open dashboard file \"%1\": %2").arg(file.fileName(), file.errorString()));
    // A layout is kilobytes: a larger file is no dashboard of ours and is not read whole.
    const qint64 ceiling = ZuCompression::DashboardLimits().EntryBytes;
    // The size is tested before readAll, so an oversized file costs no memory. A file of exactly
    // the ceiling is still read.
    if (file.size() > ceiling)
        throw EInOutError(QStringLiteral("Cannot open dashboard file \"%1\": it holds %2 bytes, more than the %3 a "
                                         "dashboard file may hold")
                              .arg(file.fileName())
                              .arg(file.size())
                              .arg(ceiling));
    const DashboardFile::TContents contents = DashboardFile::Read(file.readAll(), FDashboard.FileName());
    const ILoggerPtr log = Logger::GetLogger(QStringLiteral("TfrmDashboard"));
    for (const QString& warning : contents.Warnings)
        log->Warn(warning);

    // While this is set, moveEvent ignores moves, so putting the window at its saved place does
    // not mark the dashboard as modified.
    FPlacing = true;
    if (contents.Position)
        ApplyPosition(*contents.Position);

    TQuorvaneFloatingForm* first = nullptr;
    for (const DashboardFile::TForm& form : contents.Forms) {
        // Panel names must be unique, because the layout finds panels by object name. The first
        // entry of a name wins, and since LayoutFile writes from the records, a skipped one is
        // gone after the next save.
        if (FDashboard.DockedForms().FindByPanelName(form.PanelName)) {
            log->Warn(QStringLiteral("A duplicate of window \"%1\" was found in dashboard \"%2\",it will be ignored, "
                                     "and removed when the dashboard is saved")
                          .arg(form.PanelName, FDashboard.Name()));
            continue;
        }
        auto entry = std::make_unique<TDashboardFormSettings>();
        entry->FormType = form.FormType;
        entry->PanelName = form.PanelName;
        entry->PanelCaption = form.PanelCaption;
        entry->SubSettings = form.SubSettings;
        TQuorvaneFloatingForm* panel = CreatePanel(form.PanelName, form.PanelCaption);
        // The panel is stored before the entry is moved into the record; afterwards entry is null.
        entry->Panel = panel;
        FDashboard.DockForm(std::move(entry));
        // One more window to wait for. closeEvent blocks closing until UpdateDashboardPanelsReady
        // has been called for it.
        ++DockPanelsLoading;
        // The panel has to be in a dock area before it can be tabbed. All later panels are tabbed
        // onto the first, which leaves one tab group if no layout follows.
        FDockSite->addDockWidget(Qt::LeftDockWidgetArea, panel);
        // Without a layout of ours the windows open tabbed.
        if (first)
            FDockSite->tabifyDockWidget(first, panel);
        else
            first = panel;
    }
    // restoreState matches panels by object name, so it can run only after all of them exist. An
    // unsound state is never handed to it, and the tab group built above then stays.
    if (contents.Layout && DashboardFile::DockStateIsSound(contents.Layout->State)) {
        FDockSite->restoreState(contents.Layout->State);
        for (const DashboardFile::TFloatingPanel& floating : contents.Layout->Floating)
            if (auto* panel = FDockSite->findChild<TQuorvaneFloatingForm*>(floating.PanelName)) {
                // Floating bounds are applied after restoreState, which would otherwise overwrite
                // them. A name without a panel is passed over.
                panel->setFloating(true);
                panel->setGeometry(floating.Bounds);
            }
    } else if (contents.Layout) {
        log->Warn(QStringLiteral("The dock layout of dashboard file \"%1\" is damaged; its windows open tabbed")
                      .arg(FDashboard.FileName()));
    }
    FPlacing = false;
    CopyInCompanions();
    XMLLoaded = true;
}

void TfrmDashboard::ApplyPosition(const DashboardFile::TPosition& Position)
{
    // A value absent from the file keeps the window's present one: with Left 40 and no Top, the
    // window moves to x 40 at its current y.
    const QPoint at(Position.Left.value_or(pos().x()), Position.Top.value_or(pos().y()));
    const QSize size(Position.Width.value_or(width()), Position.Height.value_or(height()));
    move(at);
    resize(size);
    // The codes are those LayoutFile writes: 1 is minimised, 2 maximised, and other values count
    // as normal. A saved 1 becomes 0 when the caller of Show did not allow a minimised start.
    int state = Position.State;
    if (state == 1 && !AllowLoadMinimised)
        state = 0;
    setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

// Gives the dashboard its own copy of a shared chart file for each listed type that has at least
// one record. It relies on the records, so it must run after the entries have been docked.
void TfrmDashboard::CopyInCompanions()
{
    for (const TFormType type : cCopiedCompanionTypes) {
        bool listed = false;
        for (int i = 0; i < FDashboard.DockedForms().Count() && !listed; ++i)
            listed = FDashboard.DockedForms()[i].DashboardFormSettings->FormType == type;
        if (!listed)
            continue;
        const QString companion = FDashboard.MakeSettingsPathAndFileName(CompanionOf(type));
        const QString global = FDashboard.Folder() + CompanionOf(type);
        // An existing companion is never overwritten, so the dashboard's own charts survive later
        // loads. Without a shared file there is nothing to copy.
        if (QFileInfo::exists(companion) || !QFileInfo::exists(global))
            continue;
        QFile source(global);
        if (!source.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot open file \"%1\": %2").arg(global, source.errorString()));
        SaveFileAtomically(companion, source.readAll(), TFileAccess::faUserOnly);
    }
}

QByteArray TfrmDashboard::LayoutFile() const
{
    DashboardFile::TContents contents;
    DashboardFile::TPosition position;
    // A minimised or maximised window reports its normal size, so that leaving that state later
    // gives a useful one: a window of 800 by 600 that is maximised is saved as 800 by 600 with
    // State 2.
    const QRect bounds = isMinimized() || isMaximized() ? normalGeometry() : geometry();
    position.Left = pos().x();
    position.Top = pos().y();
    position.Width = bounds.width();
    position.Height = bounds.height();
    // Minimised is tested first because Qt can report both states at once; such a window is saved
    // as 1.
    position.State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    contents.Position = position;
    const TDockedFormList& records = FDashboard.DockedForms();
    for (int i = 0; i < records.Count(); ++i) {
        const TDashboardFormSettings& entry = *records[i].DashboardFormSettings;
        // Entries come from the records, not from live windows, so an entry whose window has not
        // arrived is still written. The braces fill the fields by position and depend on their
        // order in DashboardFile::TForm.
        contents.Forms.push_back({entry.FormType, entry.PanelName, entry.PanelCaption, entry.SubSettings});
    }
    DashboardFile::TLayout layout;
    layout.State = FDockSite->saveState();
    // The bounds of floating panels are kept beside the dock state under their object names, the
    // key LoadDashboard looks them up by.
    for (const TQuorvaneFloatingForm* panel : FDockSite->findChildren<TQuorvaneFloatingForm*>())
        if (panel->isFloating())
            layout.Floating.push_back({panel->objectName(), panel->geometry()});
    contents.Layout = std::move(layout);
    return DashboardFile::Write(contents);
}

// Casts across from QWidget to the interface, so windows that are not charts, and records without
// a window, yield null and are skipped. The dashboard is marked modified even if no chart was
// found.
void TfrmDashboard::ForEachChart(const std::function<void(IChartDisplay&)>& Apply)
{
    const TDockedFormList& records = FDashboard.DockedForms();
    for (int i = 0; i < records.Count(); ++i)
        if (auto* chart = dynamic_cast<IChartDisplay*>(records[i].Form.data()))
            Apply(*chart);
    FDashboard.SetModified(true);
}

void TfrmDashboard::closeEvent(QCloseEvent* event)
{
    // A dashboard still recreating its windows cannot be closed.
    if (DockPanelsLoading > 0) {
        event->ignore();
        return;
    }
    // A forced close short-circuits the question, so DashboardFormClosing neither saves nor
    // prompts. The loading test above comes first and holds for a forced close too.
    if (ForceCloseWithoutSave || FDashboard.DashboardFormClosing())
        event->accept();
    else
        event->ignore();
}

void TfrmDashboard::moveEvent(QMoveEvent* event)
{
    TTaskbarForm::moveEvent(event);
    // Only spontaneous moves, those reported by the window system, count as a change; a move()
    // made by the program while the window is shown does not.
    if (!FPlacing && event->spontaneous() && isVisible())
        FDashboard.SetModified(true);
}

} // namespace qv
