#pragma once
// The process's colour theme: one of four, applied to the whole application as a Qt
// style and palette, optionally following the desktop's light/dark choice, kept in
// the settings; and the colour helpers that keep custom-drawn colours readable in the
// dark themes. UI thread only.

#include "Settings.h"

#include <QColor>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QChartView;
class QAbstractItemView;
class QTreeView;
class QWidget;
QT_END_NAMESPACE

namespace qv {

struct TQuorvaneTheme
{
    QString Name;
    QString VCLStyleName; // the Qt style: "Windows" is the platform's own look
    bool IsDarkMode = false;
    bool IsClassic = false;
};

// Style elements, read from the current palette.
enum class TStyleColor {
    scPanel, scEdit, scWindow, scGrid, scButtonNormal, scListBox, scBorder,
    scToolBarGradientBase, scToolBarGradientEnd
};
enum class TStyleFont {
    sfButtonTextNormal, sfGridItemFixedNormal, sfGridItemNormal, sfListItemTextNormal,
    sfHeaderSectionTextNormal
};

// The colours ApplyToOutlookList gives a grouped list, for views that draw them.
struct TOutlookListColours
{
    QColor List, Group, Border, ColumnLines, GroupLines, HeaderBorder;
    QColor GroupFont, GroupCountFont, GroupSelection, GroupSelectionText;
    QColor Selection, SelectionText, ProgressComplete;
    QColor Column, ColumnFont, Header, HeaderGradientEnd, HeaderFont;
};

// The lines ApplyToChart gives a chart's axes.
struct TChartLineColours
{
    QColor Axis, Grid, MinorGrid;
};

// The colours of a grid's search footer.
struct TSearchFooterColours
{
    QColor Colour, GradientEnd, ErrorColour;
};

class TQuorvaneThemes
{
public:
    // Start-up, before the first window: the Classic theme, not following the desktop,
    // then the stored choice from settings (none: Classic stays).
    static void Initialise(const ISettingsPtr& settings);
    static void LoadSettings(ISettings& settings);
    // Writes "ThemeName" and "FollowWindowsTheme"; the caller saves the file.
    static void SaveSettings(ISettings& settings);

    static TQuorvaneTheme CurrentTheme();
    static bool FollowWindowsTheme();
    static TQuorvaneTheme FindTheme(const QString& name);
    // A change of theme colours again every view the Apply helpers coloured, then calls
    // ThemeChanged on every open TQuorvaneForm.
    static void SetTheme(const QString& name);
    static void SetFollowWindowsTheme(bool flag);
    // Whether the desktop prefers dark colours: the freedesktop portal's colour scheme,
    // else the lightness of the platform's own palette.
    static bool IsWindowsDarkMode();
    static void GetThemeNames(QStringList& names);
    static bool IsModern();
    static bool IsDarkMode();
    static bool StyleEnabled();
    static QColor StyleColor(TStyleColor element);
    static QColor StyleFontColor(TStyleFont element);

    static QColor LightOrDark(const QColor& light, const QColor& dark);
    // An invalid colour as background stands for no background (clNone).
    static QColor AdaptColour(const QColor& colour, const QColor& background = QColor(), bool contrast = false);
    static QColor SoftenColour(const QColor& colour);
    static QColor ShadeColour(const QColor& colour, double percent);
    static QColor TintColour(const QColor& colour, double percent);

    // The Apply helpers remember the view and colour it again at each change of theme.
    static void ApplyToChart(QChartView& chart);
    static TChartLineColours ChartLineColours();
    static void ApplyToGrid(QAbstractItemView& grid, QWidget* searchFooter = nullptr);
    static TSearchFooterColours SearchFooterColours();
    static void ApplyToOutlookList(QTreeView& list);
    static TOutlookListColours OutlookListColours();

    // Seams. The style applier puts a theme on the application (it may throw: the
    // theme then stays as it was); the desktop reader answers the desktop's dark
    // preference, or nothing when it cannot tell. Each returns the previous one; an
    // empty function restores the default.
    using TStyleApplier = std::function<void(const TQuorvaneTheme&)>;
    static TStyleApplier SetStyleApplier(TStyleApplier applier);
    using TDesktopDarkModeReader = std::function<std::optional<bool>()>;
    static TDesktopDarkModeReader SetDesktopDarkModeReader(TDesktopDarkModeReader reader);

    // The desktop's colour scheme from the freedesktop portal on bus (the session bus
    // when none): nothing when no bus or portal answers, or the desktop states no
    // preference.
    static std::optional<bool> ReadPortalDarkMode();
    static std::optional<bool> ReadPortalDarkMode(const QDBusConnection& bus);
};

} // namespace qv
