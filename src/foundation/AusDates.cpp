/*
 * Parses day-first dates by passing one shared settings object to the general date routines.
 */
#include "AusDates.h"

namespace qv::AusDates {

const TFormatSettings& AusFormatSettings()
{
    // The user's settings are copied on the first call, which C++ makes thread-safe; later changes
    // to them are not picked up here.
    static const TFormatSettings settings = [] {
        TFormatSettings s = TFormatSettings::User();
        s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        s.DateSeparator = u'/';
        return s;
    }();
    return settings;
}

qv::TDateTime StrToAusDate(QStringView text) { return StrToDate(text, AusFormatSettings()); }
qv::TDateTime StrToAusDateDef(QStringView text, qv::TDateTime def) { return StrToDateDef(text, def, AusFormatSettings()); }
qv::TDateTime StrToAusDateTimeDef(QStringView text, qv::TDateTime def) { return StrToDateTimeDef(text, def, AusFormatSettings()); }

} // namespace qv::AusDates
