/*
 * Builds a small dialog in its constructor: a word-wrapped explanation, a divider, two link labels
 * and a check box, at a fixed width and a height that follows the text. Activating the help link
 * goes through lblDashboardHelpClick to the help pages. The check box starts unchecked and nothing
 * here reads or stores it, so its state is the caller's to set and to read.
 */
#include "DashboardHelper.h"

#include "HelpLinks.h"
#include "ZuUtils.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The hint's client area.
constexpr int cClientWidth = 477;
constexpr int cClientHeight = 102;

QLabel* NewLinkLabel(QWidget* parent, const char* name, const QString& caption)
{
    // The target "#" is never opened: QLabel leaves links alone by default and emits linkActivated
    // instead, so the constructor's connections decide what a click does.
    auto* label = new QLabel(ZuUtils::HtmlLink(QStringLiteral("#"), caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

TfrmDashboardHelper::TfrmDashboardHelper(QWidget* owner)
    : TQuorvaneForm(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmDashboardHelper"));
    setWindowTitle(QStringLiteral("Dashboard Help"));
    auto* text = new QLabel(
        QStringLiteral("A Dashboard enables the creation of a layout of multiple windows. To start, drag a window onto "
                       "the dashboard and place it by pointing your mouse at the docking tool that appears. Subsequent "
                       "windows can be placed relative to other windows using the docking tool. Please view our "
                       "Dashboard video and/or Dashboard help for more information."),
        this);
    text->setObjectName(QStringLiteral("lblText"));
    text->setWordWrap(true);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    lblDashboardHelp = NewLinkLabel(this, "lblDashboardHelp", QStringLiteral("Dashboard Help"));
    lblDashboardVideo = NewLinkLabel(this, "lblDashboardVideo", QStringLiteral("Dashboard Video"));
    chkShowNextTime = new QCheckBox(QStringLiteral("Show next time"), this);
    chkShowNextTime->setObjectName(QStringLiteral("chkShowNextTime"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDashboardHelp);
    bottom->addSpacing(16);
    bottom->addWidget(lblDashboardVideo);
    bottom->addStretch();
    bottom->addWidget(chkShowNextTime, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(divider);
    layout->addLayout(bottom);
    // The width is the hint's own; the user's font may need more height.
    setFixedWidth(cClientWidth);
    setMinimumHeight(cClientHeight);
    // Asked only once every row is in the layout, since the wrapped text decides the height. If
    // heightForWidth gave 130 the dialog would open at 477 by 130; if it gave 90, the minimum of
    // 102 would hold.
    resize(cClientWidth, std::max(cClientHeight, layout->heightForWidth(cClientWidth)));

    connect(lblDashboardHelp, &QLabel::linkActivated, this, [this] { lblDashboardHelpClick(); });
    // The video has no address yet: its link does nothing.
    connect(lblDashboardVideo, &QLabel::linkActivated, this, [] {});
}

void TfrmDashboardHelper::lblDashboardHelpClick() { HelpLinks::ShowHelp(QStringLiteral("TfrmDashboard")); }

} // namespace qv
