#pragma once
// The "Save" step of the saved-chart windows: the name the chart is kept under, asked
// with the "Save Chart" prompt; a window that is floating (or in no dashboard) asks
// before replacing a section of that name in its file.

#include <QString>

namespace qv {

class TFeatureForm;

// The name to save under; empty when the user cancelled, gave no name or declined to
// replace an existing chart.
QString AskSavedChartName(TFeatureForm& Form, const QString& Current, const QString& SettingsFileName);

} // namespace qv
