/*
 * Keeps a dashboard's list of docked windows in step with the window that shows them, and handles
 * its showing, saving, closing and keyboard routing. A record joins saved settings, a dock panel
 * and a feature window; the window may be missing until it is docked by type. Records are owned by
 * the list, while windows and panels are held through QPointers that turn null when those are
 * destroyed. Show creates the dashboard window and lets it load, and its destructor calls back
 * into DashboardFormClosed to drop the remaining records. Naming and lookup helpers work on the
 * same list.
 */
#include "DashboardUnit.h"

#include "AtomicFile.h"
#include "DashboardForm.h"
#include "DialogKeyFilter.h"
#include "FeatureForm.h"
#include "Logger.h"
#include "QuorvaneForm.h"
#include "ZuExceptions.h"
#include "ZuGUICommon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QRegularExpression>

namespace qv {

namespace {

ILoggerPtr Log() { return Logger::GetLogger(QStringLiteral("TDashboard")); }

} // namespace

// ------------------------------------------------------------------- floating form

TQuorvaneFloatingForm::TQuorvaneFloatingForm(const QString& Name, QWidget* Owner) : QDockWidget(Owner)
{
    // The name is what the dock layout and FindByPanelName identify the panel by, so it must match
    // PanelName in the settings.
    setObjectName(Name);
    // Closing destroys the panel rather than hiding it; the QPointer in its settings then reads
    // null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The window's own filter looks for a form as the window, so a floating panel
    // has a filter of its own.
    InstallDialogKeyFilter<TQuorvaneFloatingForm>();
}

// A panel that holds no TQuorvaneForm, or is still empty, returns false, which leaves the key to
// others.
bool TQuorvaneFloatingForm::CMDialogKey(QKeyEvent& Msg)
{
    if (auto* form = qobject_cast<TQuorvaneForm*>(widget())) {
        bool handled = false;
        form->DoDialogKey(Msg, handled);
        if (handled)
            return true;
    }
    return false;
}

void TQuorvaneFloatingForm::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class handles the event, so directly connected slots run while the
    // panel and its content still exist.
    emit Closing();
    QDockWidget::closeEvent(event);
}

void TQuorvaneFloatingForm::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    // Spontaneous events come from the window system. Resizes made by the dock layout or by
    // setGeometry on a docked panel are not, and raise no signal.
    if (event->spontaneous())
        emit Resized();
}

// ------------------------------------------------------------------------- records

TDockedForm::TDockedForm(QWidget* Form, std::unique_ptr<TDashboardFormSettings> Settings)
    : Form(Form), DashboardFormSettings(std::move(Settings))
{
}

// The window is told to let go only if it still points at this record; one that has meanwhile been
// given another record keeps it. A window already destroyed reads as null and is skipped.
TDockedForm::~TDockedForm()
{
    if (auto* feature = qobject_cast<TFeatureForm*>(Form.data()))
        if (feature->DockedForm() == this)
            feature->DetachDockedForm();
}

// Null when the record has no settings or when its panel has been destroyed, so callers have to
// test the result.
TQuorvaneFloatingForm* TDockedForm::DockPanel() const
{
    return DashboardFormSettings ? DashboardFormSettings->Panel.data() : nullptr;
}

TDockedForm& TDockedFormList::AddDockedForm(QWidget* Form, std::unique_ptr<TDashboardFormSettings> Settings)
{
    return Add(std::make_unique<TDockedForm>(Form, std::move(Settings)));
}

TDockedForm& TDockedFormList::AddDashboardFormSettings(std::unique_ptr<TDashboardFormSettings> Settings)
{
    return Add(std::make_unique<TDockedForm>(nullptr, std::move(Settings)));
}

// All ways of adding end here, so a listed record has its Dashboard set. The returned reference
// stays valid as the list grows, because the vector holds pointers and the records themselves do
// not move.
TDockedForm& TDockedFormList::Add(std::unique_ptr<TDockedForm> Record)
{
    Record->Dashboard = &FDashboard;
    FItems.push_back(std::move(Record));
    return *FItems.back();
}

std::unique_ptr<TDockedForm> TDockedFormList::Take(const TDockedForm& Record)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == &Record) {
            // Ownership leaves the vector before the erase, which then removes an empty pointer
            // and not the record. The caller must keep the result, or the record is destroyed.
            std::unique_ptr<TDockedForm> taken = std::move(*it);
            FItems.erase(it);
            taken->Dashboard = nullptr;
            return taken;
        }
    return nullptr;
}

void TDockedFormList::Clear()
{
    // One at a time: a record's window may look at the list while it lets go.
    while (!FItems.empty()) {
        // The record is out of the list before it is destroyed at the end of this pass, so code
        // run by its destructor finds neither it nor an empty slot.
        std::unique_ptr<TDockedForm> last = std::move(FItems.back());
        FItems.pop_back();
    }
}

TDockedForm* TDockedFormList::FindByForm(const QWidget* Form) const
{
    for (const auto& record : FItems)
        if (Form && record->Form == Form)
            return record.get();
    return nullptr;
}

TDockedForm* TDockedFormList::FindByPanelName(const QString& PanelName) const
{
    for (const auto& record : FItems)
        if (record->DashboardFormSettings && record->DashboardFormSettings->PanelName == PanelName)
            return record.get();
    return nullptr;
}

TDockedForm* TDockedFormList::FindByFormTypeNoForm(TFormType FormType) const
{
    // Docking order decides between several waiting entries of one type, so windows of that type
    // fill them from first to last.
    for (const auto& record : FItems)
        if (!record->Form && record->DashboardFormSettings && record->DashboardFormSettings->FormType == FormType)
            return record.get();
    return nullptr;
}

bool TDockedFormList::Contains(const TDockedForm& Record) const
{
    // Compares addresses only and never reads the argument's contents.
    for (const auto& record : FItems)
        if (record.get() == &Record)
            return true;
    return false;
}

// ----------------------------------------------------------------------- dashboard

namespace ui {

TDashboard::TDashboard(QString FileName, QString Folder) : qv::TDashboard(std::move(FileName), std::move(Folder)) {}

TDashboard::~TDashboard()
{
    // Deleting the window runs its destructor, which calls DashboardFormClosed on this object, so
    // it must happen while the members are alive. The Clear that follows covers a dashboard that
    // has records but no window.
    delete FDashboardForm.data();
    FDockedForms.Clear();
}

TfrmDashboard* TDashboard::DashboardForm() const
{
    return FDashboardForm.data();
}

void TDashboard::InstallFactory()
{
    TDashboardList::SetFactory([](const QString& FileName, const QString& Folder) -> std::unique_ptr<qv::TDashboard> {
        return std::make_unique<TDashboard>(FileName, Folder);
    });
}

void TDashboard::Show(bool AllowMinimised)
{
    // A window that exists is not loaded again, and AllowMinimised has no effect on it.
    if (FDashboardForm) {
        if (FDashboardForm->isMinimized())
            FDashboardForm->showNormal();
        FDashboardForm->raise();
        FDashboardForm->activateWindow();
        return;
    }
    FDashboardForm = new TfrmDashboard(*this);
    UpdateCaption();
    if (!IsFloatingDashboard())
        FDashboardForm->show();
    // Must be set before LoadDashboard, which consults it when applying the saved window state.
    FDashboardForm->AllowLoadMinimised = AllowMinimised;
    FDashboardForm->LoadDashboard();
    FDashboardForm->OnDialogKey = [this](QKeyEvent& Msg, bool& Handled) { DoDialogKey(Msg, Handled); };
}

void TDashboard::Close(bool ForceCloseWithoutSave)
{
    if (!FDashboardForm)
        return;
    // close() may bring the window's destruction about, so it is watched through a QPointer: the
    // delete below then acts on null. Otherwise the delete frees the window at once and does not
    // wait for the event loop.
    QPointer<TfrmDashboard> form = FDashboardForm;
    form->ForceCloseWithoutSave = ForceCloseWithoutSave;
    form->close();
    delete form.data();
    FDashboardForm = nullptr;
    FDockedForms.Clear();
}

bool TDashboard::DashboardFormClosing()
{
    // With automatic saving the file is written on each close, modified or not, and no question is
    // asked.
    if (GetAutoSave()) {
        SaveFile();
        return true;
    }
    if (Modified()) {
        const QString text = IsFloatingDashboard()
                                 ? QStringLiteral("There are unsaved changes to your floating windows. Do you wish to save them?")
                                 : QStringLiteral("There are unsaved changes to your dashboard. Do you wish to save them?");
        switch (ZuGUICommon::MessageBoxDlg(text, TMsgDlgType::mtWarning,
                                           {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel})) {
        case mrYes:
            SaveFile();
            break;
        case mrNo:
            // Declining drops the dashboard's own flag and lets the close go on. Cancel, or
            // dismissing the box, takes the default branch and keeps the window open.
            SetModified(false);
            break;
        default:
            return false;
        }
    }
    return true;
}

// Called by the window's destructor once its panels are gone. The pointer is cleared by hand
// because the QPointer does not yet read null at that stage.
void TDashboard::DashboardFormClosed()
{
    FDashboardForm = nullptr;
    FDockedForms.Clear();
}

void TDashboard::SaveFile()
{
    // Without a window there is no layout to collect, so the core's own saving is used.
    if (!FDashboardForm) {
        qv::TDashboard::SaveFile();
        return;
    }
    Log()->Debug(QStringLiteral("Saving dashboard file: ") + FileName());
    SaveFileAtomically(FileName(), FDashboardForm->LayoutFile());
    // The callback has each docked feature window store its settings; records without one are
    // skipped. The modified flag is cleared last, so a save that throws leaves it as it was.
    SaveCompanions([this] {
        for (int i = 0; i < FDockedForms.Count(); ++i)
            if (auto* feature = qobject_cast<TFeatureForm*>(FDockedForms[i].Form.data()))
                feature->SaveSettings();
    });
    SetModified(false);
}

bool TDashboard::Modified() const
{
    if (qv::TDashboard::Modified())
        return true;
    for (int i = 0; i < FDockedForms.Count(); ++i)
        if (auto* feature = qobject_cast<TFeatureForm*>(FDockedForms[i].Form.data()))
            if (feature->Modified() || !feature->HasBeenSaved())
                return true;
    return false;
}

TDockedForm& TDashboard::DockForm(QWidget* Form, std::unique_ptr<TDashboardFormSettings> Settings)
{
    // FindByForm returns null for a null Form, so several records without a window can be added
    // this way.
    if (FDockedForms.FindByForm(Form))
        throw EApplicationException(QStringLiteral("Cannot dock form: Form already docked for form name = ")
                                    + (Form ? Form->objectName() : QString()));
    return FDockedForms.AddDockedForm(Form, std::move(Settings));
}

TDockedForm& TDashboard::DockForm(QWidget* Form, TFormType FormType)
{
    // Fills an entry that is already listed and adds none, so the settings and panel read from the
    // file stay with the window.
    TDockedForm* record = FDockedForms.FindByFormTypeNoForm(FormType);
    if (!record)
        throw EApplicationException(
            QStringLiteral("Cannot dock form: Dashboard form settings not found for form type = ")
            + QString::number(static_cast<int>(FormType)));
    record->Form = Form;
    return *record;
}

TDockedForm& TDashboard::DockForm(std::unique_ptr<TDashboardFormSettings> Settings)
{
    return FDockedForms.AddDashboardFormSettings(std::move(Settings));
}

TDockedForm& TDashboard::DockForm(std::unique_ptr<TDockedForm> Record)
{
    return FDockedForms.Add(std::move(Record));
}

std::unique_ptr<TDockedForm> TDashboard::Undock(const TDockedForm& Record)
{
    return FDockedForms.Take(Record);
}

void TDashboard::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    auto formOf = [this](int i) { return qobject_cast<TQuorvaneForm*>(FDockedForms[i].Form.data()); };
    // With a single record the focus does not matter: its window is asked even when the focus is
    // elsewhere.
    if (FDockedForms.Count() == 1) {
        if (TQuorvaneForm* form = formOf(0))
            form->DoDialogKey(Msg, Handled);
        return;
    }
    // The active panel: the one holding the focus.
    const QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < FDockedForms.Count(); ++i) {
        TQuorvaneForm* form = formOf(i);
        const TQuorvaneFloatingForm* panel = FDockedForms[i].DockPanel();
        // The focused panel's window alone is asked, and the search ends there even if it leaves
        // the key unhandled. The loop below runs only when no panel with a usable window holds the
        // focus, and stops at the first window that takes the key.
        if (form && panel && focus && panel->isAncestorOf(focus)) {
            form->DoDialogKey(Msg, Handled);
            return;
        }
    }
    for (int i = 0; i < FDockedForms.Count() && !Handled; ++i)
        if (TQuorvaneForm* form = formOf(i))
            form->DoDialogKey(Msg, Handled);
}

void TDashboard::UpdateCaption()
{
    if (FDashboardForm)
        FDashboardForm->setWindowTitle(Name());
}

int TDashboard::DockedFormNameCount(const QString& Name) const
{
    const QString name = Name.trimmed();
    int count = 0;
    // Records still waiting for their window have no caption to compare and are not counted.
    for (int i = 0; i < FDockedForms.Count(); ++i)
        if (const QWidget* form = FDockedForms[i].Form.data())
            if (form->windowTitle().trimmed().compare(name, Qt::CaseInsensitive) == 0)
                ++count;
    return count;
}

QString TDashboard::GenerateUniqueDockedFormName(const QString& BaseName) const
{
    if (DockedFormNameCount(BaseName) == 0)
        return BaseName;
    // "Chart 2" taken: the views expect "Chart 3", not "Chart 2 2".
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*\\S)\\s+(\\d{1,9})$"));
    QString prefix = BaseName;
    int n = 2;
    // With "Chart 2" taken, the prefix is "Chart" and counting starts at 3; with plain "Chart"
    // taken, it starts at 2. At most nine digits are matched, so the number plus one fits an int;
    // a longer one is treated as part of the name.
    if (const QRegularExpressionMatch m = trailingNumber.match(BaseName.trimmed()); m.hasMatch()) {
        prefix = m.captured(1);
        n = m.captured(2).toInt() + 1;
    }
    QString name;
    // Tries numbers upwards until a caption is free: if "Chart 3" is taken as well, the result is
    // "Chart 4".
    do
        name = prefix + u' ' + QString::number(n++);
    while (DockedFormNameCount(name) != 0);
    return name;
}

TDashboard* FindByDockPanel(const TDashboardList& List, const QWidget* Panel)
{
    if (!Panel)
        return nullptr;
    // Climbs the parents, which works for a floating panel too, since it keeps the dock window as
    // its parent. The first dashboard window met decides: if its dashboard is not in the list, the
    // result is null and the climb stops.
    for (const QWidget* w = Panel->parentWidget(); w; w = w->parentWidget())
        if (const auto* form = qobject_cast<const TfrmDashboard*>(w)) {
            for (int i = 0; i < List.Count(); ++i)
                if (&List[i] == &form->Dashboard())
                    return &form->Dashboard();
            return nullptr;
        }
    return nullptr;
}

} // namespace ui
} // namespace qv
