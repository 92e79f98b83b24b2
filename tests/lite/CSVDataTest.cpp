/*
 * Pins down the CSV dialect that CSVData reads and writes, and its use as a table with a header
 * and typed cells. Parsing is tried from text, from bytes whose encoding is found by their leading
 * mark, and from a callback that supplies bytes piece by piece. The whole-input parse serves as
 * the reference for the streaming one: both must give the same rows, or the same error text,
 * wherever the reads cut the input. Malformed bytes are replaced and logged, while an over-long
 * record throws CSVException.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tests/lite/LogCapture.h"
#include "velmo_lite/Data/CSVData.h"

using Tech::Velmo::Data::CSVData;
using Tech::Velmo::Data::CSVException;
using Rows = CSVData::Rows;
using velmo::test::LogCapture;

namespace {

// Taking ints lets one list mix hex values and characters without narrowing errors; the text is
// appended byte for byte.
std::vector<std::uint8_t> bytes(std::initializer_list<int> head, std::string_view tail = {}) {
    std::vector<std::uint8_t> out;
    for (int b : head) out.push_back(static_cast<std::uint8_t>(b));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Spaces around a value are trimmed, but tabs are kept. Quotes count only when they enclose the
// whole value: in "ab"cd they stay as ordinary characters. When input ends inside quotes, its last
// character is dropped whether or not it is a line break, so an unclosed "bcd reads as bc. A
// record whose only cell is empty counts as blank and gives no row.
TEST(CSVDialect, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"spaces around values", " a , b ", {{"a", "b"}}},
        {"spaces inside unquoted", "a b ,c", {{"a b", "c"}}},
        {"quoted keeps spaces", "\" a \",b", {{" a ", "b"}}},
        {"doubled quotes", "x,\"say \"\"hi\"\"\",y", {{"x", "say \"hi\"", "y"}}},
        {"line break in quotes", "\"a\nb\",c\nd", {{"a\nb", "c"}, {"d"}}},
        {"separator in quotes", "\"a,b\"", {{"a,b"}}},
        {"empty middle", "a,,b", {{"a", "", "b"}}},
        {"trailing comma", "a,", {{"a", ""}}},
        {"blank and space lines skipped", "a\n\n   \nb\n", {{"a"}, {"b"}}},
        {"CR, LF and CR LF end records", "a\rb\r\nc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"quote inside unquoted value", "ab\"c\",d", {{"ab\"c\"", "d"}}},
        {"content after closing quote", "\"ab\"cd ,e", {{"\"ab\"cd", "e"}}},
        {"spaces after closing quote", "\"ab\"  ,e", {{"ab", "e"}}},
        {"input ends inside quotes", "a,\"bc\n", {{"a", "bc"}}},
        {"input ends inside quotes, no break", "a,\"bcd", {{"a", "bc"}}},
        {"only an opening quote", "\"", {}},
        {"tab is not a space", "\ta\t,b", {{"\ta\t", "b"}}},
        {"quoted empty alone is blank", "\"\"\nx", {{"x"}}},
        {"ragged rows", "a,b,c\nd", {{"a", "b", "c"}, {"d"}}},
        {"utf-8 text", "名前,値\n剣,10", {{"名前", "値"}, {"剣", "10"}}},
        {"empty input", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSVData::ParseCSV(std::string_view(c.text)), c.rows) << c.name;
    }
}

TEST(CSVDialect, AbsentTextGivesAbsentRows) {
    // The cast selects the pointer overload. A null pointer gives no row list at all, unlike empty
    // text, which gives an empty list.
    EXPECT_FALSE(CSVData::ParseCSV(static_cast<const std::string*>(nullptr)).has_value());
    CSVData table(std::optional<std::string>{});
    EXPECT_FALSE(table.Data.has_value());
    EXPECT_EQ(table.Length(), 0);
    EXPECT_EQ(table.GetLine(0), nullptr);
}

TEST(CSVDialect, RecordLengthLimit) {
    // Exactly at the limit reads; one unit more fails with the record's number.
    const std::string atLimit(CSVData::MAX_RECORD_LENGTH, 'x');
    // The view refers to a temporary string, which lives until the end of this whole expression.
    EXPECT_EQ(CSVData::ParseCSV(std::string_view("a\n" + atLimit))[1][0].size(), atLimit.size());
    try {
        // The blank line gives no row but still counts as a record, so the long one is number 3.
        CSVData::ParseCSV(std::string_view("a\n\n" + atLimit + "y\nb"));
        FAIL() << "no exception";
    } catch (const CSVException& e) {
        EXPECT_STREQ(e.what(), "CSV line #3 length exceedes buffer size (32768)");
    }
    // Counted in UTF-16 units, not bytes: 20000 three-byte characters fit.
    std::string wide;
    // 20000 characters take 60000 bytes, well over the limit of 32768, but only 20000 units.
    for (int i = 0; i < 20000; ++i) wide += "剣";
    EXPECT_EQ(CSVData::ParseCSV(std::string_view(wide)).size(), 1u);
    // An unterminated quote swallowing the input is one over-long record.
    EXPECT_THROW(CSVData::ParseCSV(std::string_view("\"" + std::string(40000, 'q'))), CSVException);
    // The constructor lets the parser's exception through.
    EXPECT_THROW(CSVData(std::string(40000, 'z')), CSVException);
}

// The inputs are, in order, UTF-8, UTF-16 little and big endian, UTF-32 little and big endian, and
// UTF-8 without a mark. The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, so
// the two must be told apart by the longer match. The last character, U+1D11E, needs the surrogate
// pair D834 DD1E in UTF-16.
TEST(CSVDialect, ByteOrderMarks) {
    const Rows expected = {{"a", "é"}, {"b", "𝄞"}};
    // "a,é\nb,𝄞" in each encoding.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        bytes({0xEF, 0xBB, 0xBF}, "a,\xC3\xA9\nb,\xF0\x9D\x84\x9E"),
        bytes({0xFF, 0xFE, 'a', 0, ',', 0, 0xE9, 0, '\n', 0, 'b', 0, ',', 0, 0x34, 0xD8, 0x1E, 0xDD}),
        bytes({0xFE, 0xFF, 0, 'a', 0, ',', 0, 0xE9, 0, '\n', 0, 'b', 0, ',', 0xD8, 0x34, 0xDD, 0x1E}),
        bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, ',', 0, 0, 0, 0xE9, 0, 0, 0, '\n', 0, 0, 0, 'b', 0, 0, 0,
               ',', 0, 0, 0, 0x1E, 0xD1, 0x01, 0}),
        bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0, 0, ',', 0, 0, 0, 0xE9, 0, 0, 0, '\n', 0, 0, 0, 'b',
               0, 0, 0, ',', 0, 0x01, 0xD1, 0x1E}),
        bytes({}, "a,\xC3\xA9\nb,\xF0\x9D\x84\x9E"),
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(CSVData::ParseCSV(inputs[i]), expected) << i;
}

// Each input has one bad sequence, which must become a single U+FFFD (EF BF BD in UTF-8). The
// value 0x110000 is the first one past the Unicode range.
TEST(CSVDialect, MalformedEncodingsAreReplacedAndLogged) {
    struct Case {
        std::vector<std::uint8_t> in;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {bytes({'a', ',', 0xC3}), {{"a", "\xEF\xBF\xBD"}}},                         // truncated UTF-8
        {bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xDC}), {{"a\xEF\xBF\xBD"}}},              // lone low surrogate
        {bytes({0xFE, 0xFF, 0, 'a', 0xD8}), {{"a\xEF\xBF\xBD"}}},                    // odd byte count
        {bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x11, 0x00, 0x00}), {{"\xEF\xBF\xBD"}}},  // above U+10FFFF
        {bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, 'b', 0}), {{"a\xEF\xBF\xBD"}}},  // truncated UTF-32
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new capture for each input makes the expected count 1 every time.
        LogCapture cap;
        EXPECT_EQ(CSVData::ParseCSV(cases[i].in), cases[i].rows) << i;
        EXPECT_EQ(cap.Count("malformed sequences replaced"), 1u) << i;
    }
}

// A cell is quoted when it holds a comma, a quote or a line break, or begins or ends with a space;
// quotes inside are doubled. An empty cell is written bare. Each row ends with a line feed, so an
// empty row becomes a blank line.
TEST(CSVWriting, QuotingRules) {
    EXPECT_EQ(CSVData::BuildCSV(Rows{{"a,b", " c", "d"}}), "\"a,b\",\" c\",d\n");
    EXPECT_EQ(CSVData::BuildCSV(Rows{{"say \"x\"", "e ", "", "l\nf", "cr\r"}, {}, {"z"}}),
              "\"say \"\"x\"\"\",\"e \",,\"l\nf\",\"cr\r\"\n\nz\n");
    EXPECT_EQ(CSVData::BuildCSV(std::optional<Rows>{}), "");
}

// Padding and line breaks survive because such cells are written in quotes. A row of one empty
// cell is written as a blank line, which reading skips.
TEST(CSVWriting, RoundTrip) {
    const Rows rows = {{"id", "name", "desc"},
                       {"1", "Sword, long", "He said \"go\"\nthen left"},
                       {"2", " padded ", ""},
                       {"3", "\"", "a\r\nb"},
                       {"", "", "x"}};
    Rows back = CSVData::ParseCSV(std::string_view(CSVData::BuildCSV(rows)));
    EXPECT_EQ(back, rows);
    // Rows of one empty cell do not survive.
    EXPECT_EQ(CSVData::ParseCSV(std::string_view(CSVData::BuildCSV(Rows{{"a"}, {""}, {"b"}}))),
              (Rows{{"a"}, {"b"}}));
}

// Data starts at row 1 and the column names come from row 0. GetInt, GetValue and Length() count
// from the first data row, while GetDataLine counts from the top of the table, so its row 0 is the
// header.
TEST(CSVTable, ColumnsAndDataRows) {
    CSVData t("a,b\n1,2", 1, 0);
    EXPECT_EQ(t.Length(), 1);
    EXPECT_EQ(t.GetInt(0, "b"), 2);
    EXPECT_EQ(t.GetValue(0, "a"), "1");
    EXPECT_FALSE(t.GetValue(1, "a").has_value());
    EXPECT_FALSE(t.GetValue(0, 2).has_value());
    EXPECT_FALSE(t.GetValue(0, -1).has_value());
    EXPECT_FALSE(t.GetValue(-1, 0).has_value());
    ASSERT_NE(t.GetDataLine(0), nullptr);
    EXPECT_EQ((*t.GetDataLine(0))[0], "a");
    EXPECT_EQ(t.ColumnsName(), (std::vector<std::string>{"a", "b"}));
}

TEST(CSVTable, ColumnNames) {
    // Names are trimmed. The empty cell gets no name but keeps its place, so "name" is column 2.
    CSVData t(" id ,, name ,id2\n", -1, 0);
    EXPECT_EQ(t.ColumnNo("id"), 0);
    EXPECT_EQ(t.ColumnNo("name"), 2);
    // A later duplicate replaces the index; earlier names stay.
    t.Data->push_back({"x", "id"});
    // Names from this row are merged into the existing ones: "id" moves from 0 to 1 and "x" is
    // added, which makes four with "name" and "id2".
    t.ParseColumnName(1);
    EXPECT_EQ(t.ColumnNo("id"), 1);
    EXPECT_EQ(t.ColumnNo("x"), 0);
    EXPECT_EQ(t.ColumnNo("name"), 2);
    t.ParseColumnName(9);  // no such row: nothing
    EXPECT_EQ(t.Columns().size(), 4u);
}

// Each failed lookup logs once, so ColumnNo and GetInt together make two records. An empty name
// also gives -1, but without a record.
TEST(CSVTable, MissingColumnLogsAndReadsZero) {
    CSVData t("a,b\n1,2", 1, 0);
    LogCapture cap;
    EXPECT_EQ(t.ColumnNo("c"), -1);
    EXPECT_EQ(t.GetInt(0, "c"), 0);
    EXPECT_EQ(cap.Count("Cannot find CVS column : c"), 2u);
    EXPECT_EQ(t.ColumnNo(""), -1);
    EXPECT_EQ(cap.records.size(), 2u);
}

TEST(CSVTable, NumberCells) {
    CSVData t("1.5, -7 ,abc,1e3,2147483648,+4,0x10,3.\n");
    EXPECT_EQ(t.GetInt(0, 0), 0);
    EXPECT_FLOAT_EQ(t.GetFloat(0, 0), 1.5f);
    EXPECT_DOUBLE_EQ(t.GetDouble(0, 0), 1.5);
    EXPECT_EQ(t.GetInt(0, 1), -7);
    EXPECT_EQ(t.GetInt(0, 2), 0);
    EXPECT_DOUBLE_EQ(t.GetDouble(0, 2), 0.0);
    EXPECT_DOUBLE_EQ(t.GetDouble(0, 3), 1000.0);
    EXPECT_EQ(t.GetInt(0, 4), 0);  // overflow
    EXPECT_EQ(t.GetInt(0, 5), 4);
    EXPECT_EQ(t.GetInt(0, 6), 0);
    EXPECT_DOUBLE_EQ(t.GetDouble(0, 7), 3.0);
    EXPECT_EQ(t.GetInt(5, 0), 0);
}

TEST(CSVTable, AddAndClearLines) {
    CSVData t("h1\nh2\nd1", 1);
    ASSERT_EQ(t.Data->size(), 3u);
    // The result is the new row's index among the data rows: h2 is 0, d1 is 1, d2 is 2.
    EXPECT_EQ(t.AddLine({"d2"}), 2);
    EXPECT_EQ(t.Length(), 3);
    // Clearing keeps the rows before StartLine. If there are fewer than StartLine, empty rows fill
    // the gap, as the next call shows by going from one row to three.
    t.ClearLines();
    EXPECT_EQ(*t.Data, (Rows{{"h1"}}));
    t.StartLine = 3;
    t.ClearLines();
    EXPECT_EQ(*t.Data, (Rows{{"h1"}, {}, {}}));
    EXPECT_EQ(t.Length(), 0);
    EXPECT_EQ(t.ToCSVData(), "h1\n\n\n");
    CSVData absent(std::optional<std::string>{});
    // Adding to a table without rows creates the list, and the new row gets index 0.
    EXPECT_EQ(absent.AddLine({"x"}), 0);
}

// If the mark were not removed, the first name would start with it and the lookup of "id" would
// fail.
TEST(CSVTable, FromBytes) {
    CSVData t(bytes({0xEF, 0xBB, 0xBF}, "id,v\n7,x"), 1, 0);
    EXPECT_EQ(t.ColumnNo("id"), 0);
    EXPECT_EQ(t.GetInt(0, "id"), 7);
}

}  // namespace

namespace {

// An empty error means the parse succeeded. After a failure, rows may hold what the streaming
// reader delivered before the error, while the whole parse leaves them empty.
struct Streamed {
    Rows rows;
    std::string error;
};

// The bytes handed to the streaming reader `piece` bytes per read.
Streamed parseInPieces(const std::string& text, std::size_t piece) {
    Streamed out;
    std::size_t at = 0;
    auto read = [&](std::uint8_t* buffer, std::size_t size) {
        // Gives at most one piece, never more than the buffer holds or the text has left. At the
        // end this is 0, which tells the reader that the input is over.
        const std::size_t n = std::min({piece, size, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
    };
    try {
        // The cells are copied during the callback, so the rows do not depend on the storage
        // behind the span afterwards.
        CSVData::ParseCSV(read, [&](std::span<const std::string> cells) {
            out.rows.emplace_back(cells.begin(), cells.end());
        });
    } catch (const CSVException& e) {
        out.error = e.what();
    }
    return out;
}

Streamed parseWhole(const std::string& text) {
    Streamed out;
    try {
        // The text goes in as bytes and not as a string view, so marks and malformed sequences are
        // handled as in the stream.
        out.rows = CSVData::ParseCSV(std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const CSVException& e) {
        out.error = e.what();
    }
    return out;
}

}  // namespace

// The streaming reader gives the rows (and errors) of the whole-input parse
// wherever the reads cut the input: inside quotes, between CR and LF, inside
// a multi-byte or malformed sequence, inside a byte-order mark.
TEST(CSVDataStream, SameRowsAsTheWholeParseForEveryCut) {
    // Each record has a quoted cell with a comma, doubled quotes and a line break, a run of 0 to
    // 49 x's, and characters of two and three bytes. Line ends alternate between LF and CR LF, so
    // the small pieces cut at each of these places.
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += std::to_string(i) + ",\"q, \"\"" + std::to_string(i * 7) + "\"\"\nline\"," + std::string(i % 50, 'x') +
               " ,\xC3\xA9\xE2\x82\xAC" + (i % 2 ? "\r\n" : "\n");
    const std::vector<std::string> inputs = {
        "",
        "a",
        "a,b\r\nc,d\re,f\n\n,\n",
        "\xEF\xBB\xBF" "x,y\n1,2",
        "\"open quote,never closed\nnext",
        "\"a\"tail, \"b\" ,c\n\"\"\"\",\"\"\n",
        "ok,\xFF\xFEz,\xE2\x82\n\xC3,\xED\xA0\x80 end\n",  // malformed UTF-8 throughout
        "\xFF\xFE" "a\0,\0b\0\n\0c\0",                     // UTF-16LE with its mark
        std::string("\0\0\xFE\xFF\0\0\0x", 8),             // UTF-32BE with its mark
        "a\n" + std::string(40000, 'x') + "\nb\n",         // over-long record
        "a\n\"" + std::string(70000, ',') + "\"\n",        // over-long quoted record
        big,
    };
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const Streamed whole = parseWhole(inputs[k]);
        // Small pieces split marks, characters and CR LF pairs. The largest exceeds every input,
        // so there only the reader's own buffer size limits a read.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                                  std::size_t{1} << 20}) {
            LogCapture cap;
            const Streamed streamed = parseInPieces(inputs[k], piece);
            EXPECT_EQ(streamed.error, whole.error) << "input " << k << ", pieces of " << piece;
            // Rows are compared only without an error, because the stream may already have
            // delivered the records before the bad one.
            if (whole.error.empty()) {
                EXPECT_EQ(streamed.rows, whole.rows) << "input " << k << ", pieces of " << piece;
            }
        }
    }
}

// A record never ends: memory stays bounded and the reader stops with the
// over-long record error long before the input ends.
TEST(CSVDataStream, EndlessRecordIsRefusedWithinOneWindow) {
    std::size_t given = 0;
    // Fills the whole buffer on each call and never returns 0, so only the record limit can stop
    // the reader.
    auto read = [&](std::uint8_t* buffer, std::size_t size) {
        std::memset(buffer, 'x', size);
        given += size;
        return size;
    };
    try {
        // No record is ever completed, so the row callback must not run.
        CSVData::ParseCSV(read, [](std::span<const std::string>) { FAIL() << "no row expected"; });
        FAIL() << "no error";
    } catch (const CSVException& e) {
        EXPECT_EQ(std::string(e.what()), "CSV line #1 length exceedes buffer size (32768)");
    }
    // Allows 4 MiB of input, far above the 32768-unit limit, which leaves room for the reader to
    // fetch large blocks.
    EXPECT_LT(given, std::size_t{4} << 20);
}
