#pragma once
// The "please wait" panel the live windows lay over their list or chart while the
// data manager is still loading: a bold caption on the tool-tip colours beside a
// turning wheel of our own, kept centred over the widget it covers.

#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

namespace qv {

class TLoadingPanel : public QFrame
{
    Q_OBJECT
public:
    // Lies over covered (a sibling or a child of its parent) and follows its size.
    TLoadingPanel(QWidget* parent, QWidget* covered, const QString& caption = QStringLiteral("Loading data, please wait..."));

    void SetCaption(const QString& caption);
    QString Caption() const;
    // Shows or hides it, centred over the covered widget; the wheel turns while shown.
    void SetShown(bool shown);
    // Centres it over the covered widget, shifted right by leftOffset.
    void Centre(int leftOffset = 0);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TWheel;
    QPointer<QWidget> FCovered;
    QLabel* FCaption;
    TWheel* FWheel;
};

} // namespace qv
