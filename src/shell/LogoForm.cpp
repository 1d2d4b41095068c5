/*
 * The constructor lays out the splash, draws its picture, starts the close timer and registers the
 * form as an event filter on the application. From then on either the timer or the first modal
 * window to show closes it, and closing also deletes it.
 */
#include "LogoForm.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr int LogoWidth = 400;
constexpr int LogoHeight = 186;
} // namespace

// The form deletes itself on close, so create it with new and do not keep a plain pointer to it.
// The timer counts from construction, not from the moment the form is shown.
TfrmLogo::TfrmLogo(int closeAfterMs, QWidget* parent)
    : TQuorvaneForm(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("Quorvane® by"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(LogoWidth, LogoHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FImgLogo = new QLabel(this);
    FImgLogo->setObjectName(QStringLiteral("imgLogo"));
    FImgLogo->setAlignment(Qt::AlignCenter);
    layout->addWidget(FImgLogo);
    // Draws into FImgLogo, so the label has to exist by now.
    ThemeChanged();

    FCloseTimer = new QTimer(this);
    FCloseTimer->setObjectName(QStringLiteral("CloseTimer"));
    FCloseTimer->setSingleShot(true);
    FCloseTimer->setInterval(closeAfterMs);
    connect(FCloseTimer, &QTimer::timeout, this, &TfrmLogo::CloseTimerTimer);
    FCloseTimer->start();

    // On a 1920 x 1080 screen at the origin the centre is (959, 539) and the form's own is (199,
    // 92), which puts the top left corner at (760, 447).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    // A question at start (the sign-in, a missing file) is not left under the splash.
    qApp->installEventFilter(this);
}

bool TfrmLogo::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of other objects too, so the widget test has to come before the
    // cast.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        const auto* shown = static_cast<QWidget*>(watched);
        if (shown->isWindow() && shown->isModal() && isVisible())
            close();
    }
    // The deletion that close() sets off is deferred, so the form is still valid here.
    return TQuorvaneForm::eventFilter(watched, event);
}

void TfrmLogo::CloseTimerTimer() { close(); }

// The picture: the product's name and its maker's, in the window's own colours.
void TfrmLogo::ThemeChanged()
{
    TQuorvaneForm::ThemeChanged();
    // 360 x 146 pixels, which leaves 20 on each side of the centred label. The two text bands
    // below, 10 to 80 and 90 to 130, fit into that height.
    QPixmap picture(LogoWidth - 40, LogoHeight - 40);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(QPalette::WindowText));
    QFont big = font();
    big.setPixelSize(48);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRect(0, 10, picture.width(), 70), Qt::AlignCenter, QStringLiteral("Quorvane®"));
    QFont small = font();
    small.setPixelSize(18);
    p.setFont(small);
    p.drawText(QRect(0, 90, picture.width(), 40), Qt::AlignCenter, QStringLiteral("Fennick"));
    // The painter has to let go of the pixmap before it is handed to the label.
    p.end();
    FImgLogo->setPixmap(picture);
}

} // namespace qv
