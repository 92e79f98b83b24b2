#pragma once
// One CSV table in memory: rows of text cells, a row that names the columns
// and the row from which the data starts. Reads cells by row number and by
// column name, and writes the table back as CSV text.
//
// Reading dialect: comma separator, '"' quote; a record ends at LF, CR or
// CR LF outside quotes; spaces around values are dropped; "" inside quotes is
// one quote; text after a closing quote makes the whole value plain text; a
// record of one empty value is skipped; records longer than MAX_RECORD_LENGTH
// UTF-16 units make the parse throw CSVException.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Data {

// Raised by ParseCSV (and the parsing constructors) for a record the reader cannot hold.
class VELMO_LITE_API CSVException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VELMO_LITE_API CSVData {
public:
    using Row = std::vector<std::string>;
    using Rows = std::vector<Row>;

    // The longest record the reader accepts, in UTF-16 units.
    static constexpr std::int32_t MAX_RECORD_LENGTH = 32768;

    // The rows; absent when the table was made from absent text.
    std::optional<Rows> Data = Rows{};
    // Index in Data of the first data row.
    std::int32_t StartLine = 0;

    CSVData() = default;
    // Parses `str` (absent: no rows), then names the columns after row
    // `columnNameLine` when >= 0 and sets StartLine when `startLine` >= 0.
    // A parse failure (CSVException) reaches the caller.
    explicit CSVData(const std::optional<std::string>& str, std::int32_t startLine = -1,
                     std::int32_t columnNameLine = -1);
    explicit CSVData(const std::string& str, std::int32_t startLine = -1, std::int32_t columnNameLine = -1)
        : CSVData(std::optional<std::string>(str), startLine, columnNameLine) {}
    explicit CSVData(const char* str, std::int32_t startLine = -1, std::int32_t columnNameLine = -1)
        : CSVData(str ? std::optional<std::string>(str) : std::nullopt, startLine, columnNameLine) {}
    // The same from bytes, decoded as ParseCSV(bytes) does.
    explicit CSVData(const std::vector<std::uint8_t>& data, std::int32_t startLine = -1,
                     std::int32_t columnNameLine = -1);

    // Data count - StartLine; 0 without data.
    std::int32_t Length() const;

    // The rows of the text; absent for absent text. Throws CSVException for an over-long record.
    static std::optional<Rows> ParseCSV(const std::string* str) {
        return str ? std::optional<Rows>(ParseCSV(std::string_view(*str))) : std::nullopt;
    }
    static Rows ParseCSV(std::string_view str);
    // The bytes decoded as UTF-8, or as UTF-16/UTF-32 (either byte order) when
    // a byte-order mark says so; the mark is dropped. Malformed sequences
    // become U+FFFD (logged once per call).
    static Rows ParseCSV(const std::vector<std::uint8_t>& data);
    // Reads the bytes of a CSV file in pieces from `read` (it fills up to
    // `size` bytes at `buffer` and returns how many; 0 at the end) and hands
    // each row to `onRow` as soon as the record is complete: the rows, the
    // decoding and the errors of ParseCSV(all the bytes). The cells passed
    // are valid during the call only. UTF-8 is held one window at a time
    // (about 1 MiB whatever the input's size, since a record may not exceed
    // MAX_RECORD_LENGTH); UTF-16 and UTF-32 input is read whole and decoded
    // first. Rows handed over before a CSVException stay handed over.
    using ReadFn = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
    using RowFn = std::function<void(std::span<const std::string> cells)>;
    static void ParseCSV(const ReadFn& read, const RowFn& onRow);
    // The text of `data` as UTF-8 (the decoding step of ParseCSV(bytes)).
    static std::string DecodeText(const std::vector<std::uint8_t>& data);

    static std::string BuildCSV(const Rows& data);
    static std::string BuildCSV(const std::optional<Rows>& data) { return data ? BuildCSV(*data) : std::string(); }
    std::string ToCSVData() const { return BuildCSV(Data); }

    // Row n names the columns: each non-empty trimmed cell maps to its index.
    void ParseColumnName(std::int32_t n);
    std::vector<std::string> ColumnsName() const;
    const std::unordered_map<std::string, std::int32_t>& Columns() const { return columns; }
    // The column's index; -1 for an empty name, or with an error log when the table lacks it.
    std::int32_t ColumnNo(std::string_view name) const;

    // Appends a row and returns its data-row number.
    std::int32_t AddLine(Row values);
    // Data row n, or nullptr when out of range.
    const Row* GetLine(std::int32_t n) const;
    // Data[n] ignoring StartLine, or nullptr when out of range.
    const Row* GetDataLine(std::int32_t n) const;
    // Keeps the first StartLine rows (padding with empty rows) and drops the data rows.
    void ClearLines();

    std::optional<std::string> GetValue(std::int32_t x, std::int32_t y) const;
    std::optional<std::string> GetString(std::int32_t x, std::int32_t y) const { return GetValue(x, y); }
    // Decimal parse with '.' as the decimal point; 0 when absent or not a number.
    std::int32_t GetInt(std::int32_t x, std::int32_t y) const;
    float GetFloat(std::int32_t x, std::int32_t y) const;
    double GetDouble(std::int32_t x, std::int32_t y) const;

    std::optional<std::string> GetValue(std::int32_t x, std::string_view name) const {
        return GetValue(x, ColumnNo(name));
    }
    std::optional<std::string> GetString(std::int32_t x, std::string_view name) const {
        return GetValue(x, ColumnNo(name));
    }
    std::int32_t GetInt(std::int32_t x, std::string_view name) const { return GetInt(x, ColumnNo(name)); }
    float GetFloat(std::int32_t x, std::string_view name) const { return GetFloat(x, ColumnNo(name)); }
    double GetDouble(std::int32_t x, std::string_view name) const { return GetDouble(x, ColumnNo(name)); }

    // Number parsing used by the getters, exposed for record loaders.
    static std::int32_t ParseInt(std::string_view text);
    static float ParseFloat(std::string_view text);
    static double ParseDouble(std::string_view text);

private:
    const std::string* cell(std::int32_t x, std::int32_t y) const;

    std::unordered_map<std::string, std::int32_t> columns;
};

}  // namespace Tech::Velmo::Data
