#pragma once
// The dashboard file: an XML document whose root holds, in this order, the window's
// position ("dashboardsettings"/"formposition"), its saved windows ("quorvaneforms",
// one "formpair" each, with "SubSetting" children) and the dock layout ("qtlayout": the
// dock window's saved state and the bounds of its floating panels). Readers of other
// programs' layouts keep to the first two; a file without our layout opens its windows
// tabbed.

#include "DashboardFormsSettingsUnit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qv::DashboardFile {

// The window's bounds and state; a missing or unreadable bound stays empty, so the
// window keeps its design value.
struct TPosition
{
    std::optional<int> Left, Top, Width, Height;
    int State = 0; // 0 normal, 1 minimised, 2 maximised
};

struct TForm
{
    TFormType FormType = TFormType::ftUnknown;
    QString PanelName;
    QString PanelCaption;
    TSubSettingsList SubSettings;
};

struct TFloatingPanel
{
    QString PanelName;
    QRect Bounds;
};

struct TLayout
{
    QByteArray State; // the dock window's saved state
    std::vector<TFloatingPanel> Floating;
};

struct TContents
{
    std::optional<TPosition> Position;
    std::vector<TForm> Forms;
    std::optional<TLayout> Layout;
    // What was passed over, each naming the file and the text.
    QStringList Warnings;
};

// Reads as much as the document holds: an entry of an unknown type is skipped, and a
// document that breaks off keeps what came before; each is a warning naming FileName.
TContents Read(QByteArrayView data, const QString& FileName);
QByteArray Write(const TContents& contents);

// Whether a layout's dock state is one a dock window of a dashboard writes (its dock
// areas' sequences and tab groups of named panels, no tool bars), read to its last
// byte. The window's own reader trusts what it is given and can crash on a state made
// to break it, so a file's state reaches it only when this holds.
bool DockStateIsSound(QByteArrayView State);

} // namespace qv::DashboardFile
