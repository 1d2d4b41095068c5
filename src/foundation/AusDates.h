#pragma once
// Day-first dates as the holidays file, the generic-constraint file and the data
// manager write them: the user's settings with "dd/mm/yyyy" and "/" as the date
// separator, everything else (time separator, month names) the user's own.

#include "DateTimeCore.h"
#include "Format.h"

#include <QStringView>

namespace qv::AusDates {

// Built once, read-only afterwards.
const TFormatSettings& AusFormatSettings();

// d/m/yyyy or dd/mm/yyyy; EConvertError on bad text.
qv::TDateTime StrToAusDate(QStringView text);
qv::TDateTime StrToAusDateDef(QStringView text, qv::TDateTime def);
// A day-first date with an optional time in the user's time form; def on bad text.
qv::TDateTime StrToAusDateTimeDef(QStringView text, qv::TDateTime def);

} // namespace qv::AusDates
