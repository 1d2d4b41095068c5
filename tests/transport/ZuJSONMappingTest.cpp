/*
 * Checks how JSON members are written into the fields of a record through its run-time type
 * information. Two small classes, one derived from the other, describe their fields in
 * StaticClassInfo; ReadInto matches members against those descriptions and returns how many fields
 * it filled. The fields start with values that the tests' input does not produce, so an untouched
 * field can be told from a filled one.
 */
#include "ZuJSON.h"

#include "DateTimeCore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace qv::test::jsonmapping {

namespace {

class TMappedBase : public TRttiObject
{
public:
    QV_RTTI_CLASS
    std::int32_t ID = -1;
};

// Holds one field for each kind of conversion under test, and inherits ID to show that fields of
// the base class are reached too.
class TMapped final : public TMappedBase
{
public:
    QV_RTTI_CLASS
    std::int64_t Big = -1;
    float Ratio = -1;
    double Amount = -1;
    double When = -1;
    QString Name = "unset";
    bool Active = false;
    QString Renamed = "unset";
    std::int32_t Untagged = -1;
};

const TRttiClass& TMappedBase::StaticClassInfo()
{
    // Built on the first call and kept for the life of the program, so the reference handed out
    // stays valid.
    static const TRttiClass info = TRttiClass(u"TMappedBase", u"Test", nullptr).Field<&TMappedBase::ID>(u"ID");
    return info;
}

const TRttiClass& TMapped::StaticClassInfo()
{
    // The link to the base class's description makes ID reachable. When is a plain double, so its
    // date type has to be given explicitly, and Renamed answers to its column name, which differs
    // from its field name.
    static const TRttiClass info = TRttiClass(u"TMapped", u"Test", &TMappedBase::StaticClassInfo())
                                       .Field<&TMapped::Big>(u"Big")
                                       .Field<&TMapped::Ratio>(u"Ratio")
                                       .Field<&TMapped::Amount>(u"Amount")
                                       .Field<&TMapped::When, RttiTypes::DateTime>(u"When")
                                       .Field<&TMapped::Name>(u"Name")
                                       .Field<&TMapped::Active>(u"Active")
                                       .Field<&TMapped::Renamed>(u"FRenamed", TMemberVisibility::mvPrivate, u"RENAMED_COLUMN")
                                       .Field<&TMapped::Untagged>(u"Untagged", RttiTypes::Named(TTypeKind::tkRecord, "TOther"),
                                                                  TMemberVisibility::mvPublic);
    return info;
}

// Text that is not a JSON object gives an empty object, so a typing slip in a test shows as a
// count of zero.
QJsonObject Parse(const char* text) { return QJsonDocument::fromJson(text).object(); }

} // namespace

TEST(ZuJSONMapping, MembersFillFieldsByTypeIgnoringCase)
{
    TMapped record;
    const int filled = ZuJSON::ReadInto(
        Parse(R"({"id":"42","BIG":9000000000,"ratio":0.5,"Amount":"12.25","when":"2024-03-01T10:20:30",
                  "name":7,"ACTIVE":true,"renamed_column":"x","Untagged":5,"Unknown":1})"),
        record);
    // Ten members go in. "Unknown" has no field and "Untagged" has no writer, which leaves eight.
    EXPECT_EQ(filled, 8);
    EXPECT_EQ(record.ID, 42); // an inherited field
    // The value is above 2147483647, so a detour through 32 bits would show here.
    EXPECT_EQ(record.Big, 9000000000);
    EXPECT_EQ(record.Ratio, 0.5f);
    EXPECT_EQ(record.Amount, 12.25);
    EXPECT_EQ(record.When, EncodeDateTime(2024, 3, 1, 10, 20, 30, 0));
    EXPECT_EQ(record.Name, "7");
    EXPECT_TRUE(record.Active);
    EXPECT_EQ(record.Renamed, "x"); // by its column
    EXPECT_EQ(record.Untagged, -1); // no writer without a type tag
}

TEST(ZuJSONMapping, NullsAndMembersThatDoNotConvertAreLeftOut)
{
    struct TCase
    {
        const char* Json;
        int Filled;
    };
    // 3000000000 does not fit the 32-bit ID and 1.5 is not whole, so in both cases only Name
    // counts. In the fourth case no member converts: a number is no boolean, and a date must come
    // year first.
    const TCase cases[] = {
        {R"({"ID":null,"Name":"a"})", 1},
        {R"({"ID":1.5,"Name":"a"})", 1},
        {R"({"ID":3000000000,"Name":"a"})", 1},
        {R"({"ID":"x","Amount":"n/a","Active":1,"When":"01/03/2024","Name":[1]})", 0},
        {R"({"When":"2024-03-01","Amount":-3})", 2},
        {R"({"When":"2024-03-01T10:20:30.123Z"})", 1},
    };
    for (const TCase& c : cases) {
        TMapped record;
        EXPECT_EQ(ZuJSON::ReadInto(Parse(c.Json), record), c.Filled) << c.Json;
        if (c.Filled < 2) {
            EXPECT_EQ(record.ID, -1) << c.Json;
        }
    }
    TMapped dated;
    ZuJSON::ReadInto(Parse(R"({"When":"2024-03-01","Amount":-3})"), dated);
    // A date without a time is accepted and means midnight.
    EXPECT_EQ(dated.When, EncodeDate(2024, 3, 1));
    EXPECT_EQ(dated.Amount, -3);
}

} // namespace qv::test::jsonmapping
