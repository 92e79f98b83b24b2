/*
 * Checks how a CSV table becomes a map of typed records keyed by one of its columns. Column names
 * are matched to the described members of a registered struct, and each cell is converted to the
 * member's type. The cases cover repeated, empty and absent ids, short rows, columns or members
 * that cannot be filled, and types that cannot be created, with the log records each one leaves.
 */
#include <gtest/gtest.h>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Logger/LogConst.h"
#include "velmo_stage/Utils/CSVDataUtils.h"

namespace CsvRecords {
// The unusual defaults tell a member that was never written from one that was set to an empty
// value: "unset" turning into "" proves a write, while tags keeping {1, 2} proves there was none.
struct ItemRow {
    std::int32_t id = -1;
    std::string name = "unset";
    float weight = 0;
    double price = 0;
    std::vector<int> tags{1, 2};  // not a cell type: left alone
};
BOOST_DESCRIBE_STRUCT(ItemRow, (), (id, name, weight, price, tags))

struct NoDefault {
    // This constructor suppresses the default one, so no empty record can be created to fill, even
    // though the type is registered.
    explicit NoDefault(int) {}
};
}  // namespace CsvRecords

VELMO_REGISTER_TYPE(CsvRecords::ItemRow)
VELMO_REGISTER_TYPE(CsvRecords::NoDefault)

using CsvRecords::ItemRow;
using Tech::Velmo::Data::CSVData;
using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::LogConst;
using Tech::Velmo::Stage::Utils::CSVDataUtils;
using velmo::test::LogCapture;

namespace {

TEST(CSVDataUtils, RecordsByIntId) {
    // The ids are 1, 2 and 1 again, so three rows give two records. The second row stops after
    // weight, and "extra" has no member to go to.
    CSVData csv("id,name,weight,price,tags,extra\n1,Sword,2.5,10.25,x,y\n2,Shield,4\n1,Sword II,3,1,,", 1, 0);
    LogCapture cap;
    auto items = CSVDataUtils::MakeScriptData<ItemRow>(csv, 0);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2u);
    const ItemRow& first = *items->at(1);
    EXPECT_EQ(first.name, "Sword II");  // the later row wins
    EXPECT_FLOAT_EQ(first.weight, 3.0f);
    EXPECT_EQ(first.tags, (std::vector<int>{1, 2}));
    const ItemRow& second = *items->at(2);
    EXPECT_EQ(second.name, "Shield");
    EXPECT_DOUBLE_EQ(second.price, 0.0);  // missing cell reads 0
    EXPECT_EQ(cap.Count("Repeated CsvRecords.ItemRow ID : 1 at line 2"), 1u);
    EXPECT_EQ(cap.Count("Cannot find field extra in HotType : CsvRecords.ItemRow"), 1u);
}

TEST(CSVDataUtils, StringIdsAndMissingIds) {
    CSVData csv("name,id\nA,1\n,2\nC,3", 1, 0);
    LogCapture cap;
    Log::AddConfig("", LogConst::LOG_TYPE_ALL);
    auto map = CSVDataUtils::MakeScriptData(csv, "CsvRecords.ItemRow", 0, typeid(std::string));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->size(), 3u);  // the empty cell is an empty id, not a missing one
    // A row with no cells has no id at all, unlike the earlier row whose id cell is empty. It is
    // logged and skipped, leaving three records.
    csv.Data->push_back({});
    map = CSVDataUtils::MakeScriptData(csv, "ItemRow", 0, typeid(std::string));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->size(), 3u);
    EXPECT_EQ(cap.Count("CsvRecords.ItemRow ID is null at line : 3"), 1u);
    const auto& a = *std::static_pointer_cast<ItemRow>(map->at(std::string("A")));
    EXPECT_EQ(a.id, 1);
    // A missing string cell empties the field.
    const auto& blank = *std::static_pointer_cast<ItemRow>(map->at(std::string("")));
    EXPECT_EQ(blank.name, "");
    // An id type the table cannot give drops every row.
    map = CSVDataUtils::MakeScriptData(csv, "ItemRow", 0, typeid(long long));
    EXPECT_TRUE(map->empty());
}

TEST(CSVDataUtils, BadTypes) {
    CSVData csv("id\n1", 1, 0);
    LogCapture cap;
    // The cast selects the overload that takes a type object.
    EXPECT_FALSE(CSVDataUtils::MakeScriptData(csv, static_cast<const Tech::Velmo::Sys::Type*>(nullptr), 0,
                                              typeid(std::int32_t)));
    EXPECT_FALSE(CSVDataUtils::MakeScriptData(csv, "No.Such.Type", 0, typeid(std::int32_t)));
    EXPECT_FALSE(CSVDataUtils::MakeScriptData<CsvRecords::NoDefault>(csv, 0));
    EXPECT_EQ(cap.Count("Data type is null"), 1u);
    EXPECT_EQ(cap.Count("Unknow data type : No.Such.Type"), 1u);
    EXPECT_EQ(cap.Count("Unknow data type : CsvRecords.NoDefault"), 1u);
}

TEST(CSVDataUtils, CellValues) {
    CSVData csv("7,1.5,x");
    EXPECT_EQ(std::any_cast<std::int32_t>(CSVDataUtils::getCSVValue(csv, 0, 0, typeid(std::int32_t))), 7);
    EXPECT_FLOAT_EQ(std::any_cast<float>(CSVDataUtils::getCSVValue(csv, 0, 1, typeid(float))), 1.5f);
    EXPECT_EQ(std::any_cast<std::string>(CSVDataUtils::getCSVValue(csv, 0, 2, typeid(std::string))), "x");
    // A column past the end and an unsupported type both give an empty value instead of throwing.
    EXPECT_FALSE(CSVDataUtils::getCSVValue(csv, 0, 9, typeid(std::string)).has_value());
    EXPECT_FALSE(CSVDataUtils::getCSVValue(csv, 0, 0, typeid(bool)).has_value());
}

}  // namespace
