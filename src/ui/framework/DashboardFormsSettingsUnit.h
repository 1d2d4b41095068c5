#pragma once
// One saved window of a dashboard: its type, its dock panel's name and caption, and the
// few settings that belong to the window's place in the dashboard (the gas network's
// node).

#include "FormTypes.h"

#include <QPointer>
#include <QString>

#include <vector>

namespace qv {

class TQuorvaneFloatingForm;

struct TSubSetting
{
    QString SettingName;
    QString SettingValue;
};
using TSubSettingsList = std::vector<TSubSetting>;

struct TDashboardFormSettings
{
    QString PanelCaption;
    // The dock panel's object name, which the layout refers to it by.
    QString PanelName;
    TFormType FormType = TFormType::ftUnknown;
    // The live panel; not owned, none until the layout is read.
    QPointer<TQuorvaneFloatingForm> Panel;
    TSubSettingsList SubSettings;
};

} // namespace qv
