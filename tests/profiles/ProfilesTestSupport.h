#pragma once
// Shared helpers of the profile tests: the calendar's (market dates set for a test,
// day numbers, printers) and the message a call raises.

#include "DateTestSupport.h"
#include "ExceptionMessage.h"

#include "Format.h"

#include <QLocale>

namespace qv::test {

// Sets Qt's default locale, which the user's regional settings follow, and the
// process-wide format settings for its lifetime; both are put back afterwards.
class TScopedUserLocale
{
public:
    explicit TScopedUserLocale(const QLocale& locale) : FLocale(QLocale()), FSettings(FormatSettings())
    {
        QLocale::setDefault(locale);
        FormatSettings() = TFormatSettings::User();
    }
    ~TScopedUserLocale()
    {
        QLocale::setDefault(FLocale);
        FormatSettings() = FSettings;
    }
    TScopedUserLocale(const TScopedUserLocale&) = delete;
    TScopedUserLocale& operator=(const TScopedUserLocale&) = delete;

private:
    QLocale FLocale;
    TFormatSettings FSettings;
};

} // namespace qv::test
