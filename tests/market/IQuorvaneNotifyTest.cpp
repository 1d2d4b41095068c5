/*
 * Pins the numbers behind the notify types and three region codes, so that an enumerator inserted
 * or moved fails here before a stored number changes its meaning.
 */
#include "IQuorvaneNotify.h"

#include "MarketTestSupport.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Ordinals are stored with the alert settings, so the places of the names matter.
TEST(NotifyTypeTest, NamesFollowTheOrdinals)
{
    EXPECT_EQ(NotifyTypeCount, 43);
    const std::pair<int, const char*> cases[] = {
        {0, "tntGeneral"},          {2, "tntSpotPrice"},          {5, "tntPriceRevision"},
        {7, "tntMaxPredispatchPrice"}, {15, "tntNewBindingConstraint"}, {23, "tntVicGasPrice"},
        {32, "tntSttmExPostAboveExAnte"}, {35, "tntGshQuantityAbove"}, {42, "tntAudioValue"},
    };
    for (const auto& [ordinal, name] : cases)
        EXPECT_EQ(QuorvaneNotify::NotifyTypeName(static_cast<TNotifyType>(ordinal)), QString::fromLatin1(name));
    // 43 is one past the last ordinal, 42; the lookup answers it with an empty text instead of
    // raising.
    EXPECT_TRUE(QuorvaneNotify::NotifyTypeName(static_cast<TNotifyType>(43)).isEmpty());
}

TEST(NotifyTypeTest, EveryTypeHasItsOwnName)
{
    QStringList names;
    for (int i = 0; i < NotifyTypeCount; ++i)
        names << QuorvaneNotify::NotifyTypeName(static_cast<TNotifyType>(i));
    // Two ordinals with one name would collapse here and leave fewer than 43 entries.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), NotifyTypeCount);
    for (const QString& n : names)
        EXPECT_TRUE(n.startsWith(u"tnt")) << n.toStdString();
}

TEST(AlertRegionCodeTest, OrdinalsOfTheGasVisit)
{
    EXPECT_EQ(static_cast<int>(TAlertRegionCode::tarcQLD), 0);
    EXPECT_EQ(static_cast<int>(TAlertRegionCode::tarcVIC), 1);
    EXPECT_EQ(static_cast<int>(TAlertRegionCode::tarcSEQ), 9);
}

} // namespace
} // namespace qv
