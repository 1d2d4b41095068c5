/*
 * A form type has two texts: the enumerator name with its "ft" prefix, and a stored name without
 * it. The tests convert every ordinal below FormTypeCount to both texts and back, and pin some
 * ordinals to fixed numbers. An unknown enumerator name gives an empty optional, whereas an
 * unknown stored name raises.
 */
#include "FormTypes.h"

#include "ZuExceptions.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(FormTypes, OrdinalsKeepTheirPlaces)
{
    // Spot checks along the enumeration: inserting an enumerator before one of these shifts its
    // number and fails here.
    EXPECT_EQ(static_cast<int>(TFormType::ftAlarms), 0);
    EXPECT_EQ(static_cast<int>(TFormType::ftConstraintTimeline), 17);
    EXPECT_EQ(static_cast<int>(TFormType::ftLiveMarket), 26);
    EXPECT_EQ(static_cast<int>(TFormType::ftUnknown), 34);
    EXPECT_EQ(static_cast<int>(TFormType::ftForwardPrices), 37);
    EXPECT_EQ(FormTypeCount, 38);
}

TEST(FormTypes, EnumeratorNamesRoundTrip)
{
    EXPECT_EQ(FormTypeName(TFormType::ftGasOverviewGSH_RBP), "ftGasOverviewGSH_RBP");
    EXPECT_EQ(FormTypeName(TFormType::ftMTPASADUIDAvailability), "ftMTPASADUIDAvailability");
    for (int i = 0; i < FormTypeCount; ++i) {
        // The cast is valid for the whole loop because the ordinals run from 0 to 37 without gaps.
        const auto formType = static_cast<TFormType>(i);
        const QString name = FormTypeName(formType);
        EXPECT_TRUE(name.startsWith("ft")) << i;
        EXPECT_EQ(FormTypeFromName(name), formType) << name.toStdString();
        EXPECT_EQ(FormTypeFromName(name.toUpper()), formType) << "letter case does not matter";
    }
    EXPECT_EQ(FormTypeFromName(u"ftOverview"), std::nullopt);
    EXPECT_EQ(FormTypeFromName(u""), std::nullopt);
    // 38 is the first ordinal past the end; it gives an empty name and does not raise.
    EXPECT_TRUE(FormTypeName(static_cast<TFormType>(FormTypeCount)).isEmpty());
}

TEST(FormTypes, StoredNamesAreTheEnumeratorWithoutPrefixSaveOneSpelling)
{
    for (int i = 0; i < FormTypeCount; ++i) {
        const auto formType = static_cast<TFormType>(i);
        const QString stored = FormTypeToString(formType);
        // This one stored name differs from its enumerator, so cutting the prefix is not enough.
        // The stored spelling must read back, and the enumerator's spelling is rejected below.
        if (formType == TFormType::ftConstraintTimeline)
            EXPECT_EQ(stored, "ContraintTimeline");
        else
            EXPECT_EQ(stored, FormTypeName(formType).mid(2));
        EXPECT_EQ(StringToFormType(stored), formType);
    }
    EXPECT_EQ(StringToFormType(u"livemarket"), TFormType::ftLiveMarket);
    EXPECT_THROW(StringToFormType(u"ConstraintTimeline"), EApplicationException);
    try {
        StringToFormType(u"Overview");
        FAIL() << "expected EApplicationException";
    } catch (const EApplicationException& e) {
        EXPECT_EQ(e.Message(), "Invalid FormType = Overview");
    }
}

} // namespace
} // namespace qv::test
