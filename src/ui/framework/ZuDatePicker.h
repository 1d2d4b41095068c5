#pragma once
// Day numbers (days since 30 December 1899) to and from the dates of Qt's date pickers.

#include <QDate>

#include <cmath>

namespace qv {

inline QDate DayToDate(double day) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(day))); }
inline int DateToDay(const QDate& date) { return static_cast<int>(QDate(1899, 12, 30).daysTo(date)); }

} // namespace qv
