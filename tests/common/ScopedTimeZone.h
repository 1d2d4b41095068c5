#pragma once
// Sets TZ (a POSIX rule, so no zone database is needed) for its lifetime.

#include <QByteArray>
#include <QtGlobal>
#include <time.h>

namespace qv::test {

class TScopedTimeZone
{
public:
    explicit TScopedTimeZone(const char* tz) : FHad(qEnvironmentVariableIsSet("TZ")), FPrevious(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TScopedTimeZone()
    {
        if (FHad)
            qputenv("TZ", FPrevious);
        else
            qunsetenv("TZ");
        tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    bool FHad;
    QByteArray FPrevious;
};

} // namespace qv::test
