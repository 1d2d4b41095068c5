/*
 * Implements IQuorvaneNotify by answering trigger reads from a map and turning each
 * AddNotification overload into one record shape in a single vector, so a test can compare whole
 * alerts with ==. TRegisteredNotify shares one recorder between the global container and its own
 * Service member, so the test reads what the code under test wrote. Triggers have to be set before
 * that code asks for them. Nothing here locks, so calls must not overlap between threads.
 */
#pragma once
// An alert service for the market tests: triggers set per type, every alert call
// recorded as it came, registered as "QuorvaneNotify" for the life of the object.

#include "Container.h"
#include "IQuorvaneNotify.h"

#include <QString>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace qv::test {

struct TRecordedAlert
{
    TNotifyType Type = TNotifyType::tntGeneral;
    TDateTime AlertTime = 0;
    QString RegionCode;
    double TriggerValue = 0;
    double Value = 0;
    QString AdditionalText;
    TDateTime SourceGenTime = 0;

    // NaN equals NaN here: an alert without a value is compared as "no value".
    friend bool operator==(const TRecordedAlert& a, const TRecordedAlert& b)
    {
        // Plain == is false for NaN against NaN, so without this two equal text-only alerts would
        // never match. All other values compare exactly, with no tolerance.
        const auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
        return a.Type == b.Type && same(a.AlertTime, b.AlertTime) && a.RegionCode == b.RegionCode &&
               same(a.TriggerValue, b.TriggerValue) && same(a.Value, b.Value) &&
               a.AdditionalText == b.AdditionalText && same(a.SourceGenTime, b.SourceGenTime);
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TRecordedAlert.
inline void PrintTo(const TRecordedAlert& a, std::ostream* os)
{
    *os << '{' << QuorvaneNotify::NotifyTypeName(a.Type).toStdString() << ' ' << a.AlertTime << " \""
        << a.RegionCode.toStdString() << "\" T=" << a.TriggerValue << " V=" << a.Value << " \""
        << a.AdditionalText.toStdString() << "\" G=" << a.SourceGenTime << '}';
}

class TRecordingQuorvaneNotify final : public IQuorvaneNotify
{
public:
    // A type without a trigger answers as the service does when it cannot read one.
    void SetTrigger(TNotifyType type, std::int32_t value) { FTriggers[type] = value; }
    void ClearTrigger(TNotifyType type) { FTriggers.erase(type); }

    std::int32_t GetTriggerValue(TNotifyType type) override
    {
        // Reads of a type without a trigger count too.
        ++FTriggerReads;
        // Uses find because operator[] would insert a trigger of 0 for a type that was only asked
        // about.
        const auto it = FTriggers.find(type);
        return it == FTriggers.end() ? QuorvaneNotify::NoTriggerValue : it->second;
    }

    void AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode, double triggerValue,
                         double value, TDateTime sourceGenTime) override
    {
        Alerts.push_back({type, alertTime, regionCode, triggerValue, value, QString(), sourceGenTime});
    }
    void AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode, double triggerValue,
                         double value, const QString& additionalText, TDateTime sourceGenTime) override
    {
        Alerts.push_back({type, alertTime, regionCode, triggerValue, value, additionalText, sourceGenTime});
    }
    void AddNotification(TNotifyType type, TDateTime alertTime, const QString& additionalText,
                         TDateTime sourceGenTime) override
    {
        // This overload has no region or values: the region stays empty and both numbers become
        // NaN, which keeps them apart from a real 0.
        Alerts.push_back({type, alertTime, QString(), std::nan(""), std::nan(""), additionalText, sourceGenTime});
    }

    QString GetRegionCode(TAlertRegionCode region) override
    {
        static const char* const codes[] = {"QLD1", "VIC1", "NSW1", "SA1", "TAS1",
                                            "RBP1", "SWQP1", "QGP1", "WAL1", "SEQ1"};
        // The enumerator's number is the index: 0 gives QLD1, 9 gives SEQ1, and 10 or more gives
        // an empty string. A negative number becomes a huge size_t and ends there too.
        const auto i = static_cast<std::size_t>(region);
        return i < std::size(codes) ? QString::fromLatin1(codes[i]) : QString();
    }

    // The recorded alerts of one type, in order.
    std::vector<TRecordedAlert> Of(TNotifyType type) const
    {
        std::vector<TRecordedAlert> result;
        for (const TRecordedAlert& a : Alerts) {
            if (a.Type == type)
                result.push_back(a);
        }
        return result;
    }

    std::vector<TRecordedAlert> Alerts;
    int FTriggerReads = 0;

private:
    std::map<TNotifyType, std::int32_t> FTriggers;
};

// Puts a recording service in the container while it lives.
class TRegisteredNotify
{
public:
    TRegisteredNotify()
    {
        // Service is already built here, since member initializers run before the constructor
        // body.
        TContainer::Global().RegisterInstance<IQuorvaneNotify>(Service, QuorvaneNotifyServiceName);
    }
    ~TRegisteredNotify() { TContainer::Global().Unregister<IQuorvaneNotify>(QuorvaneNotifyServiceName); }
    // A copy would unregister the same name a second time when destroyed.
    TRegisteredNotify(const TRegisteredNotify&) = delete;
    TRegisteredNotify& operator=(const TRegisteredNotify&) = delete;

    std::shared_ptr<TRecordingQuorvaneNotify> Service = std::make_shared<TRecordingQuorvaneNotify>();
};

} // namespace qv::test
