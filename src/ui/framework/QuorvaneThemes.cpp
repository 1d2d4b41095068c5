#include "QuorvaneThemes.h"

#include "Exception.h"
#include "Logger.h"
#include "QuorvaneForm.h"
#include "SessionBus.h"
#include "ThreadDispatch.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QAbstractAxis>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTextBrowser>
#include <QProxyStyle>
#include <QToolTip>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv {

namespace {

const std::array<TQuorvaneTheme, 4> cThemes{{
    {QStringLiteral("Classic"), QStringLiteral("Windows"), false, true},
    {QStringLiteral("Modern Light"), QStringLiteral("Windows10"), false, false},
    {QStringLiteral("Modern Dark"), QStringLiteral("Windows10 SlateGray"), true, false},
    {QStringLiteral("Very Dark"), QStringLiteral("Windows10 Dark"), true, false},
}};

struct TThemeState
{
    TQuorvaneTheme Current = cThemes[0];
    bool FollowWindows = false;
    TQuorvaneThemes::TStyleApplier Applier;
    TQuorvaneThemes::TDesktopDarkModeReader DarkModeReader;
    // The views the helpers coloured, coloured again at each change of theme; a view
    // that is gone drops out.
    struct TThemedView
    {
        QPointer<QWidget> View;
        std::function<void(QWidget&)> Apply;
    };
    std::vector<TThemedView> ThemedViews;
    // The platform's own look, kept before the first theme replaces it.
    bool HavePlatformLook = false;
    QString PlatformStyle;
    QPalette PlatformPalette;
};

TThemeState& State()
{
    static TThemeState state;
    return state;
}

void KeepPlatformLook()
{
    TThemeState& s = State();
    if (s.HavePlatformLook || !qApp)
        return;
    s.PlatformStyle = QApplication::style() ? QApplication::style()->name() : QString();
    s.PlatformPalette = QApplication::palette();
    s.HavePlatformLook = true;
}

QPalette MakePalette(QColor window, QColor base, QColor alternate, QColor text, QColor button,
                     QColor highlight, QColor disabledText)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(125));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // A lighter blue reads on the dark windows; on the light ones it would fade (2.6:1).
    p.setColor(QPalette::Link, window.lightnessF() < 0.5 ? highlight.lighter(130) : highlight);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QPalette ThemePalette(const TQuorvaneTheme& theme)
{
    if (theme.Name == QLatin1String("Modern Dark"))
        return MakePalette(QColor(0x3d, 0x46, 0x51), QColor(0x2f, 0x36, 0x40), QColor(0x37, 0x3f, 0x4a),
                           QColor(0xe8, 0xea, 0xed), QColor(0x4a, 0x55, 0x62), QColor(0x5b, 0x8b, 0xd0),
                           QColor(0x8a, 0x93, 0x9e));
    if (theme.Name == QLatin1String("Very Dark"))
        return MakePalette(QColor(0x20, 0x20, 0x20), QColor(0x19, 0x19, 0x19), QColor(0x26, 0x26, 0x26),
                           QColor(0xf0, 0xf0, 0xf0), QColor(0x2d, 0x2d, 0x2d), QColor(0x3d, 0x7a, 0xd6),
                           QColor(0x80, 0x80, 0x80));
    return MakePalette(QColor(0xf0, 0xf0, 0xf0), QColor(0xff, 0xff, 0xff), QColor(0xf7, 0xf7, 0xf7),
                       QColor(0x00, 0x00, 0x00), QColor(0xe1, 0xe1, 0xe1), QColor(0x00, 0x78, 0xd7),
                       QColor(0xa0, 0xa0, 0xa0));
}

// A colour part of the way (0..1) from one colour to another, opaque.
QColor Mix(const QColor& from, const QColor& to, double part)
{
    auto channel = [part](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * part)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// The style every theme puts over the one it chose.
//
// A checked button (a day of the week, a tool that is on) is drawn by some styles
// hardly different from an unchecked one, and by Fusion on a very dark palette not at
// all: every theme lays the highlight over the panel of a checked checkable button.
//
// Fusion frames check boxes, radio buttons and text fields in a darker shade of the
// window colour, which vanishes on a dark window: the dark themes draw those frames
// again in the text colour, softened (a focused field keeps its highlight), and give
// tables grid lines that show.
class TThemeStyle : public QProxyStyle
{
public:
    TThemeStyle(QStyle* base, bool dark) : QProxyStyle(base), FDark(dark) {}

    static bool IsCheckedButton(const QStyleOption& option, const QWidget* widget)
    {
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        return button && button->isCheckable() && (option.state & State_On);
    }

    static void DrawCheckedPanel(const QStyleOption& option, QPainter* painter)
    {
        const bool enabled = option.state & State_Enabled;
        QColor fill = option.palette.color(QPalette::Highlight);
        QColor edge = fill;
        fill.setAlphaF(enabled ? 0.6 : 0.25);
        edge.setAlphaF(enabled ? 1.0 : 0.4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(edge);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
        painter->restore();
    }

    static QColor FieldFrame(const QStyleOption& option)
    {
        const QPalette& p = option.palette;
        return Mix(p.color(QPalette::Window), p.color(QPalette::WindowText),
                   (option.state & State_Enabled) ? 0.4 : 0.2);
    }

    // The outline as Fusion draws it around a field, in the frame colour.
    static void RedrawFieldFrame(const QStyleOption& option, QPainter* painter)
    {
        if (option.state & State_HasFocus)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(FieldFrame(option));
        painter->drawRoundedRect(option.rect.adjusted(0, 0, -1, -1), 2, 2);
        painter->restore();
    }

    // Fusion draws a table's grid lines a shade darker than the window, which a very
    // dark grid swallows: lines between the cells' colour and their text.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (FDark && hint == SH_Table_GridLineColor && option) {
            const QPalette& p = option->palette;
            return static_cast<int>(Mix(p.color(QPalette::Base), p.color(QPalette::Text), 0.2).rgba());
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (FDark && control == CC_SpinBox) {
            const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
            if (spin && spin->frame)
                RedrawFieldFrame(*option, painter);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_PanelButtonCommand || element == PE_PanelButtonTool || element == PE_PanelButtonBevel) {
            // A tool button's panel is drawn through the command button's: one layer.
            ++FPanelDepth;
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            --FPanelDepth;
            if (FPanelDepth == 0 && option && IsCheckedButton(*option, widget))
                DrawCheckedPanel(*option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (!FDark)
            return;
        if (element == PE_FrameLineEdit) {
            RedrawFieldFrame(*option, painter);
            return;
        }
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
            return;
        QColor edge = option->palette.color(QPalette::WindowText);
        edge.setAlphaF((option->state & State_Enabled) ? 0.6 : 0.3);
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(edge);
        if (element == PE_IndicatorCheckBox) {
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        } else {
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->drawEllipse(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter->restore();
    }

private:
    const bool FDark;
    // Painting happens on the UI thread only.
    mutable int FPanelDepth = 0;
};

// Classic brings back the platform's style and palette; the others are Fusion with
// palettes of our own; each under the theme style.
void ApplyStyle(const TQuorvaneTheme& theme)
{
    KeepPlatformLook();
    const TThemeState& s = State();
    const QString styleName = theme.IsClassic ? s.PlatformStyle : QStringLiteral("Fusion");
    QStyle* style = QStyleFactory::create(styleName);
    if (!style)
        throw Exception(QStringLiteral("Style \"%1\" of theme \"%2\" is not available").arg(styleName, theme.Name));
    QApplication::setStyle(new TThemeStyle(style, theme.IsDarkMode && !theme.IsClassic));
    QApplication::setPalette(theme.IsClassic ? s.PlatformPalette : ThemePalette(theme));
    // Tool tips keep a palette of their own, which the application's does not reach;
    // the info-tip panels read it too.
    QToolTip::setPalette(QApplication::palette());
}

void LogError(const QString& text)
{
    try {
        Logger::GetLogger(QStringLiteral("TQuorvaneThemes"))->Error(text);
    } catch (...) {
        // No log factory yet: the theme's failure must not stop the program.
    }
}

// Standard HSL, each part in 0..1.
struct THsl
{
    double H = 0, S = 0, L = 0;
};

THsl ToHsl(const QColor& c)
{
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    THsl hsl;
    hsl.L = (mx + mn) / 2;
    const double d = mx - mn;
    if (d <= 0)
        return hsl;
    hsl.S = hsl.L > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    hsl.H = h / 6;
    return hsl;
}

double HueToRgb(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

QColor FromHsl(const THsl& hsl)
{
    double r, g, b;
    if (hsl.S <= 0) {
        r = g = b = hsl.L;
    } else {
        const double q = hsl.L < 0.5 ? hsl.L * (1 + hsl.S) : hsl.L + hsl.S - hsl.L * hsl.S;
        const double p = 2 * hsl.L - q;
        r = HueToRgb(p, q, hsl.H + 1.0 / 3);
        g = HueToRgb(p, q, hsl.H);
        b = HueToRgb(p, q, hsl.H - 1.0 / 3);
    }
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return QColor(byte(r), byte(g), byte(b));
}

// The deltas as the run-time library applies them: the hue wraps, the rest clamps.
QColor ApplyDeltas(const QColor& colour, double dS, double dL)
{
    THsl hsl = ToHsl(colour);
    hsl.S = std::clamp(hsl.S + dS, 0.0, 1.0);
    hsl.L = std::clamp(hsl.L + dL, 0.0, 1.0);
    return FromHsl(hsl);
}

double SaturationDelta(double s) { return -0.2 * (1 - std::sqrt(1 - s * s)); }

bool IsClassicByName() { return State().Current.Name == QLatin1String("Classic"); }

// Remembers that view takes its colours from apply, once per view (the latest apply
// wins, so a grid given a search footer later keeps it).
void RememberThemed(QWidget& view, std::function<void(QWidget&)> apply)
{
    std::vector<TThemeState::TThemedView>& views = State().ThemedViews;
    std::erase_if(views, [](const TThemeState::TThemedView& v) { return v.View.isNull(); });
    for (TThemeState::TThemedView& v : views)
        if (v.View == &view) {
            v.Apply = std::move(apply);
            return;
        }
    views.push_back({&view, std::move(apply)});
}

// Rich text takes its links' colour from the palette when the text is parsed, so a
// label keeps the old theme's links until its text is made again.
void RemakeRichText(QLabel& label)
{
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich || text.isEmpty())
        return;
    label.clear(); // setText ignores the text the label already has
    label.setText(text);
}

// After a change of theme: every view the helpers coloured, then every open window
// of ours, so no widget keeps the old theme's colours.
void ThemeReachesEveryWindow()
{
    std::vector<TThemeState::TThemedView> views = State().ThemedViews;
    for (const TThemeState::TThemedView& v : views)
        if (v.View)
            v.Apply(*v.View);
    if (!qApp)
        return;
    // Setting the application's palette leaves the top-level widgets with the palette
    // they worked out before: a bare dialog or popup, or a window not shown yet, would
    // keep the old theme's colours. Each top-level widget works its palette out again,
    // its children with it; colours a widget set itself stay.
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    for (QWidget* w : QApplication::topLevelWidgets())
        QCoreApplication::sendEvent(w, &paletteChange);
    QList<QPointer<TQuorvaneForm>> forms;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        if (auto* form = qobject_cast<TQuorvaneForm*>(w))
            forms.append(form);
        else if (auto* label = qobject_cast<QLabel*>(w))
            RemakeRichText(*label);
        else if (auto* browser = qobject_cast<QTextBrowser*>(w); browser && !browser->source().isEmpty())
            browser->reload();
    }
    // A window's ThemeChanged may close another.
    for (const QPointer<TQuorvaneForm>& form : forms)
        if (form)
            form->ThemeChanged();
}

} // namespace

void TQuorvaneThemes::Initialise(const ISettingsPtr& settings)
{
    KeepPlatformLook();
    TThemeState& s = State();
    // A second start-up (tests) begins from the platform's look again; the first one
    // puts the theme style over the platform's (not when a stand-in applies styles).
    const bool themed = qApp && dynamic_cast<const TThemeStyle*>(QApplication::style());
    if (!s.Current.IsClassic || (!s.Applier && !themed)) {
        try {
            (s.Applier ? s.Applier : ApplyStyle)(cThemes[0]);
        } catch (const std::exception& e) {
            LogError(QString::fromUtf8(e.what()));
        }
    }
    s.Current = cThemes[0];
    s.FollowWindows = false;
    if (settings)
        LoadSettings(*settings);
}

void TQuorvaneThemes::LoadSettings(ISettings& settings)
{
    SetFollowWindowsTheme(settings.GetAsBoolean(QStringLiteral("FollowWindowsTheme")));
    if (!State().FollowWindows)
        SetTheme(settings.GetAsString(QStringLiteral("ThemeName")));
}

void TQuorvaneThemes::SaveSettings(ISettings& settings)
{
    settings.SetAsString(QStringLiteral("ThemeName"), State().Current.Name);
    settings.SetAsBoolean(QStringLiteral("FollowWindowsTheme"), State().FollowWindows);
}

TQuorvaneTheme TQuorvaneThemes::CurrentTheme() { return State().Current; }
bool TQuorvaneThemes::FollowWindowsTheme() { return State().FollowWindows; }

TQuorvaneTheme TQuorvaneThemes::FindTheme(const QString& name)
{
    for (const TQuorvaneTheme& theme : cThemes)
        if (theme.Name.compare(name, Qt::CaseInsensitive) == 0)
            return theme;
    return State().Current;
}

void TQuorvaneThemes::SetTheme(const QString& name)
{
    QV_ASSERT_MAIN_THREAD();
    const TQuorvaneTheme theme = FindTheme(name);
    TThemeState& s = State();
    if (theme.Name == s.Current.Name)
        return;
    try {
        (s.Applier ? s.Applier : ApplyStyle)(theme);
        s.Current = theme;
    } catch (const std::exception& e) {
        LogError(QString::fromUtf8(e.what()));
        return;
    }
    ThemeReachesEveryWindow();
}

void TQuorvaneThemes::SetFollowWindowsTheme(bool flag)
{
    TThemeState& s = State();
    if (flag == s.FollowWindows)
        return;
    s.FollowWindows = flag;
    SetTheme(IsWindowsDarkMode() ? QStringLiteral("Modern Dark") : QStringLiteral("Modern Light"));
}

std::optional<bool> TQuorvaneThemes::ReadPortalDarkMode()
{
    // Not Qt's session bus: without a known address libdbus would launch a daemon.
    const QString name = QStringLiteral("qv-portal-settings");
    std::optional<bool> dark;
    if (const std::optional<QDBusConnection> bus = ConnectSessionBus(name))
        dark = ReadPortalDarkMode(*bus);
    QDBusConnection::disconnectFromBus(name);
    return dark;
}

std::optional<bool> TQuorvaneThemes::ReadPortalDarkMode(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The answer is a variant holding a variant holding the scheme.
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

bool TQuorvaneThemes::IsWindowsDarkMode()
{
    const TThemeState& s = State();
    const std::optional<bool> desktop = s.DarkModeReader ? s.DarkModeReader() : ReadPortalDarkMode();
    if (desktop)
        return *desktop;
    KeepPlatformLook();
    return s.HavePlatformLook && s.PlatformPalette.color(QPalette::Window).lightnessF() < 0.5;
}

void TQuorvaneThemes::GetThemeNames(QStringList& names)
{
    for (const TQuorvaneTheme& theme : cThemes)
        names.append(theme.Name);
}

bool TQuorvaneThemes::IsModern() { return !State().Current.IsClassic; }
bool TQuorvaneThemes::IsDarkMode() { return State().Current.IsDarkMode; }
bool TQuorvaneThemes::StyleEnabled() { return !State().Current.IsClassic; }

QColor TQuorvaneThemes::StyleColor(TStyleColor element)
{
    const QPalette p = QApplication::palette();
    switch (element) {
    case TStyleColor::scPanel: return p.color(QPalette::Window);
    case TStyleColor::scEdit:
    case TStyleColor::scWindow:
    case TStyleColor::scGrid:
    case TStyleColor::scListBox: return p.color(QPalette::Base);
    case TStyleColor::scButtonNormal:
    case TStyleColor::scToolBarGradientBase: return p.color(QPalette::Button);
    case TStyleColor::scToolBarGradientEnd: return p.color(QPalette::Window);
    case TStyleColor::scBorder: return p.color(QPalette::Mid);
    }
    return p.color(QPalette::Window);
}

QColor TQuorvaneThemes::StyleFontColor(TStyleFont element)
{
    const QPalette p = QApplication::palette();
    switch (element) {
    case TStyleFont::sfButtonTextNormal:
    case TStyleFont::sfGridItemFixedNormal:
    case TStyleFont::sfHeaderSectionTextNormal: return p.color(QPalette::ButtonText);
    case TStyleFont::sfGridItemNormal:
    case TStyleFont::sfListItemTextNormal: return p.color(QPalette::Text);
    }
    return p.color(QPalette::Text);
}

QColor TQuorvaneThemes::LightOrDark(const QColor& light, const QColor& dark) { return IsDarkMode() ? dark : light; }

QColor TQuorvaneThemes::AdaptColour(const QColor& colour, const QColor& background, bool contrast)
{
    if (!IsDarkMode())
        return colour;
    const THsl hsl = ToHsl(colour);
    const double L = hsl.L;
    const double BL = background.isValid() ? ToHsl(background).L : 1.0;
    double dL;
    if (background.isValid() && std::abs(L - BL) >= 0.2) {
        dL = 0;
    } else if (contrast) {
        if (BL < 0.2)
            dL = BL - L + 0.2;
        else if (BL > 0.8)
            dL = BL - L - 0.2;
        else
            dL = L >= BL ? 0.15 * (1 - L) : -0.15 * L;
    } else {
        const double g = 1 - std::sqrt(1 - (L - 1) * (L - 1));
        dL = L < 0.5 ? (1 - L) * g : -(2 * L - 1) * (g + 1);
    }
    return ApplyDeltas(colour, SaturationDelta(hsl.S), dL);
}

QColor TQuorvaneThemes::SoftenColour(const QColor& colour)
{
    if (!IsDarkMode())
        return colour;
    return ApplyDeltas(colour, SaturationDelta(ToHsl(colour).S), 0);
}

QColor TQuorvaneThemes::ShadeColour(const QColor& colour, double percent)
{
    const double L = ToHsl(colour).L;
    return ApplyDeltas(colour, 0, L * percent / 100);
}

QColor TQuorvaneThemes::TintColour(const QColor& colour, double percent)
{
    const double L = ToHsl(colour).L;
    return ApplyDeltas(colour, 0, L + (1 - L) * percent / 100);
}

void TQuorvaneThemes::ApplyToChart(QChartView& view)
{
    RememberThemed(view, [](QWidget& w) { ApplyToChart(static_cast<QChartView&>(w)); });
    QChart* chart = view.chart();
    if (!chart)
        return;
    const bool classic = IsClassicByName();
    const QColor text = classic ? QColor(Qt::black) : StyleFontColor(TStyleFont::sfButtonTextNormal);
    // The back wall is the plot area, the chart colour the chart's own background and
    // the back colour the view around it.
    if (classic) {
        chart->setPlotAreaBackgroundVisible(false);
        chart->setPlotAreaBackgroundBrush(QColor(Qt::lightGray));
        chart->setBackgroundBrush(QApplication::style()->standardPalette().color(QPalette::Button));
        view.setBackgroundBrush(QApplication::style()->standardPalette().color(QPalette::Button));
        chart->setTitleBrush(QColor(Qt::blue));
    } else {
        chart->setPlotAreaBackgroundVisible(true);
        chart->setPlotAreaBackgroundBrush(StyleColor(TStyleColor::scPanel));
        chart->setBackgroundBrush(StyleColor(TStyleColor::scPanel));
        view.setBackgroundBrush(StyleColor(TStyleColor::scEdit));
        chart->setTitleBrush(text);
    }
    // Grid and axis lines between the text and the plot's background, so they read on
    // light and dark plots alike.
    const TChartLineColours lines = ChartLineColours();
    const QList<QAbstractAxis*> axes = chart->axes();
    for (QAbstractAxis* axis : axes) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(lines.Axis);
        axis->setGridLineColor(lines.Grid);
        axis->setMinorGridLineColor(lines.MinorGrid);
    }
    if (QLegend* legend = chart->legend()) {
        legend->setColor(classic ? QColor(Qt::white) : StyleColor(TStyleColor::scWindow));
        legend->setLabelColor(text);
        legend->setBorderColor(classic ? QColor(Qt::black) : StyleColor(TStyleColor::scWindow));
    }
}

TChartLineColours TQuorvaneThemes::ChartLineColours()
{
    const bool classic = IsClassicByName();
    const QColor text = classic ? QColor(Qt::black) : StyleFontColor(TStyleFont::sfButtonTextNormal);
    const QColor plot = classic ? QApplication::style()->standardPalette().color(QPalette::Button)
                                : StyleColor(TStyleColor::scPanel);
    return {Mix(plot, text, 0.6), Mix(plot, text, 0.25), Mix(plot, text, 0.12)};
}

TSearchFooterColours TQuorvaneThemes::SearchFooterColours()
{
    const QColor button = StyleColor(TStyleColor::scButtonNormal);
    return {button, button, AdaptColour(QColor(Qt::red))};
}

void TQuorvaneThemes::ApplyToGrid(QAbstractItemView& grid, QWidget* searchFooter)
{
    RememberThemed(grid, [footer = QPointer<QWidget>(searchFooter)](QWidget& w) {
        ApplyToGrid(static_cast<QAbstractItemView&>(w), footer.data());
    });
    QPalette p = grid.palette();
    if (IsClassicByName()) {
        const QPalette standard = QApplication::style()->standardPalette();
        p.setColor(QPalette::Base, standard.color(QPalette::Base));
        p.setColor(QPalette::Text, standard.color(QPalette::Text));
        p.setColor(QPalette::ButtonText, standard.color(QPalette::Text));
    } else {
        p.setColor(QPalette::Base, StyleColor(TStyleColor::scGrid));
        p.setColor(QPalette::Text, StyleFontColor(TStyleFont::sfGridItemNormal));
        p.setColor(QPalette::ButtonText, StyleFontColor(TStyleFont::sfGridItemFixedNormal));
    }
    grid.setPalette(p);
    // Every theme recolours the search footer.
    if (searchFooter) {
        const TSearchFooterColours footer = SearchFooterColours();
        QPalette fp = searchFooter->palette();
        fp.setColor(QPalette::Window, footer.Colour);
        fp.setColor(QPalette::Button, footer.GradientEnd);
        searchFooter->setPalette(fp);
        searchFooter->setAutoFillBackground(true);
        searchFooter->setProperty("ErrorColour", footer.ErrorColour);
    }
}

TOutlookListColours TQuorvaneThemes::OutlookListColours()
{
    TOutlookListColours c;
    c.Group = QColor(); // clNone in every theme
    if (IsClassicByName()) {
        const QPalette sp = QApplication::style()->standardPalette();
        c.List = Qt::white;
        c.Border = QColor(128, 128, 128);
        c.ColumnLines = Qt::lightGray;
        c.GroupLines = QColor(123, 164, 224);
        c.HeaderBorder = Qt::lightGray;
        c.GroupFont = QColor(55, 104, 185);
        c.GroupCountFont = Qt::black;
        c.GroupSelection = sp.color(QPalette::Highlight);
        c.GroupSelectionText = Qt::white;
        c.Selection = sp.color(QPalette::Highlight);
        c.SelectionText = sp.color(QPalette::HighlightedText);
        c.ProgressComplete = Qt::blue;
        c.Column = QColor();
        c.ColumnFont = sp.color(QPalette::WindowText);
        c.Header = Qt::white;
        c.HeaderGradientEnd = sp.color(QPalette::Button);
        c.HeaderFont = sp.color(QPalette::WindowText);
        return c;
    }
    const QColor border = StyleColor(TStyleColor::scBorder);
    c.List = StyleColor(TStyleColor::scListBox);
    c.Border = c.ColumnLines = c.GroupLines = c.HeaderBorder = border;
    c.GroupFont = c.GroupCountFont = StyleFontColor(TStyleFont::sfGridItemNormal);
    c.GroupSelection = StyleFontColor(TStyleFont::sfListItemTextNormal);
    c.GroupSelectionText = StyleColor(TStyleColor::scListBox);
    c.Selection = StyleFontColor(TStyleFont::sfGridItemNormal);
    c.SelectionText = StyleColor(TStyleColor::scListBox);
    c.ProgressComplete = QColor(128, 128, 128);
    c.Column = StyleColor(TStyleColor::scWindow);
    c.ColumnFont = StyleFontColor(TStyleFont::sfListItemTextNormal);
    c.Header = StyleColor(TStyleColor::scToolBarGradientBase);
    c.HeaderGradientEnd = StyleColor(TStyleColor::scToolBarGradientEnd);
    c.HeaderFont = StyleFontColor(TStyleFont::sfHeaderSectionTextNormal);
    return c;
}

void TQuorvaneThemes::ApplyToOutlookList(QTreeView& list)
{
    RememberThemed(list, [](QWidget& w) { ApplyToOutlookList(static_cast<QTreeView&>(w)); });
    const TOutlookListColours c = OutlookListColours();
    QPalette p = list.palette();
    p.setColor(QPalette::Base, c.List);
    p.setColor(QPalette::Text, c.ColumnFont);
    p.setColor(QPalette::Highlight, c.Selection);
    p.setColor(QPalette::HighlightedText, c.SelectionText);
    p.setColor(QPalette::Mid, c.Border);
    list.setPalette(p);
    if (QHeaderView* header = list.header()) {
        QPalette hp = header->palette();
        hp.setColor(QPalette::Button, c.Header);
        hp.setColor(QPalette::ButtonText, c.HeaderFont);
        header->setPalette(hp);
    }
}

TQuorvaneThemes::TStyleApplier TQuorvaneThemes::SetStyleApplier(TStyleApplier applier)
{
    TStyleApplier previous = std::move(State().Applier);
    State().Applier = std::move(applier);
    return previous;
}

TQuorvaneThemes::TDesktopDarkModeReader TQuorvaneThemes::SetDesktopDarkModeReader(TDesktopDarkModeReader reader)
{
    TDesktopDarkModeReader previous = std::move(State().DarkModeReader);
    State().DarkModeReader = std::move(reader);
    return previous;
}

} // namespace qv
