#pragma once
// Settings for the time-series window's tests: a fresh folder of their own, and the
// series colours the main window seeds at its first start.
#include "BaseDisplay.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QColor>
#include <QDir>

#include <memory>

namespace qv::test {

// Settings of their own, in a fresh folder of that name under the test home.
inline std::shared_ptr<TSettings> FreshSettings(const QString& name)
{
    const QString dir = TestHome() + u'/' + name;
    QDir(dir).removeRecursively();
    return std::make_shared<TSettings>(
        TSettings::TOptions{dir, dir + QStringLiteral("/bin"), dir + QStringLiteral("/share"), nullptr});
}

// Settings with series colours, as the main window seeds them at its first start.
inline std::shared_ptr<ISettings> ColouredSettings()
{
    const std::shared_ptr<TSettings> settings = FreshSettings(QStringLiteral("coloured-settings"));
    const QColor colours[] = {QColor(0x1f77b4), QColor(0xff7f0e), QColor(0x2ca02c), QColor(0xd62728),
                              QColor(0x9467bd), QColor(0x8c564b), QColor(0xe377c2), QColor(0x7f7f7f),
                              QColor(0xbcbd22), QColor(0x17becf), QColor(0x393b79), QColor(0x637939),
                              QColor(0x8c6d31), QColor(0x843c39), QColor(0x7b4173), QColor(0x3182bd)};
    for (int i = 0; i < 16; ++i) {
        settings->SetAsInteger(QStringLiteral("Bar%1").arg(i + 1), TBaseDisplayForm::ToStoredColour(colours[i]));
        settings->SetAsInteger(QStringLiteral("Line%1").arg(i + 1),
                               TBaseDisplayForm::ToStoredColour(colours[(i + 3) % 16].darker(130)));
    }
    return settings;
}

} // namespace qv::test
