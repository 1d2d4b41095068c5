#pragma once
// Sets Qt's default locale (which the user's regional settings follow) and the
// process-wide format settings for its lifetime; both are put back afterwards.

#include "Format.h"

#include <QLocale>

namespace qv::test {

class TUserLocaleScope
{
public:
    explicit TUserLocaleScope(const QLocale& locale) : FLocale(QLocale()), FSettings(FormatSettings())
    {
        QLocale::setDefault(locale);
        FormatSettings() = TFormatSettings::User();
    }
    ~TUserLocaleScope()
    {
        QLocale::setDefault(FLocale);
        FormatSettings() = FSettings;
    }
    TUserLocaleScope(const TUserLocaleScope&) = delete;
    TUserLocaleScope& operator=(const TUserLocaleScope&) = delete;

    static QLocale German() { return QLocale(QLocale::German, QLocale::Germany); }

private:
    QLocale FLocale;
    TFormatSettings FSettings;
};

} // namespace qv::test
