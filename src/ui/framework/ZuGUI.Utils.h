#pragma once
// The plain window that generic lists are shown in.

#include <QString>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace qv {

class TGUI
{
public:
    // A new plain window captioned Title, centred on Owner and freed with it. Without
    // an owner it belongs to the application: centred on the screen and freed when it
    // is closed. The caller fills and shows it.
    static QWidget* NewForm(const QString& Title, QWidget* Owner = nullptr);
};

} // namespace qv
