#include "velmo_lite/Data/CSVData.h"

#include <fmt/format.h>
#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "velmo_lite/Algo/Utf8Text.h"
#include "velmo_lite/Algo/WhiteSpace.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Data {

using Logger::Log;
using Algo::String::Utf8Text;
using WhiteSpace = Algo::String::WhiteSpace;

namespace {

// Bytes that end an unquoted value.
struct StopTable {
    // One flag per byte value. Bytes from 0x80 up stay false, so multi-byte UTF-8 characters pass
    // through whole.
    bool stop[256] = {};
    constexpr StopTable() {
        stop[static_cast<unsigned char>(',')] = true;
        stop[static_cast<unsigned char>('\r')] = true;
        stop[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr StopTable kStops;

// Strips U+0020 only; tabs and other white space remain part of the value.
std::string_view trimSpaces(std::string_view v) {
    std::size_t end = v.size();
    while (end > 0 && v[end - 1] == ' ') --end;
    return v.substr(0, end);
}

// Where a record's values go. RowSink builds a Row per record; CellSink
// reuses one set of strings for every record of a stream.
struct RowSink {
    CSVData::Row row;
    void Begin(std::size_t width) {
        row = CSVData::Row();
        row.reserve(width);
    }
    void Add(std::string_view v) { row.emplace_back(v); }
    std::string& AddEmpty() { return row.emplace_back(); }
    void Replace(std::string_view v) { row.back().assign(v); }
    std::size_t Count() const { return row.size(); }
    bool OneEmpty() const { return row.size() == 1 && row[0].empty(); }
};

struct CellSink {
    std::vector<std::string> cells;
    std::size_t count = 0;
    void Begin(std::size_t) { count = 0; }
    std::string& slot() {
        if (count == cells.size()) cells.emplace_back();
        return cells[count++];
    }
    void Add(std::string_view v) { slot().assign(v); }
    std::string& AddEmpty() {
        std::string& s = slot();
        s.clear();
        return s;
    }
    void Replace(std::string_view v) { cells[count - 1].assign(v); }
    std::size_t Count() const { return count; }
    bool OneEmpty() const { return count == 1 && cells[0].empty(); }
};

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s), n_(s.size()) {}

    CSVData::Rows Read() {
        CSVData::Rows rows;
        // One line feed per record is a good guess, and saves regrowing the row list.
        rows.reserve(static_cast<std::size_t>(std::count(s_.begin(), s_.end(), '\n')) + 1);
        std::size_t width = 4;
        std::size_t record = 0;
        RowSink sink;
        while (pos_ < n_) {
            const std::size_t start = pos_;
            sink.Begin(width);
            ReadRecord(sink);
            Check(start, ++record);
            if (sink.OneEmpty()) continue;
            if (sink.Count() > width) width = sink.Count();
            rows.push_back(std::move(sink.row));
        }
        return rows;
    }

    bool AtEnd() const { return pos_ >= n_; }
    std::size_t Pos() const { return pos_; }

    // Reads the values of one record into the sink.
    template <class Sink>
    void ReadRecord(Sink& sink) {
        bool more = true;
        while (more) more = readValue(sink);
    }

    // Throws for a record (from `start` to where it ended) too long for the reader.
    void Check(std::size_t start, std::size_t record) const {
        const std::size_t end = recordEnd_;
        // Cheap byte test first: a record is never longer in UTF-16 units than in bytes.
        if (end - start > static_cast<std::size_t>(CSVData::MAX_RECORD_LENGTH) &&
            Utf8Text::Utf16Length(s_.substr(start, end - start)) > static_cast<std::size_t>(CSVData::MAX_RECORD_LENGTH))
            TooLong(record);
    }

    [[noreturn]] static void TooLong(std::size_t record) {
        throw CSVException(
            fmt::format("CSV line #{1} length exceedes buffer size ({0})", CSVData::MAX_RECORD_LENGTH, record));
    }

private:
    // Reads one value into the sink; true when another value of the same record follows.
    template <class Sink>
    bool readValue(Sink& sink) {
        while (pos_ < n_ && s_[pos_] == ' ') ++pos_;
        const std::size_t valueStart = pos_;
        if (pos_ < n_ && s_[pos_] == '"') {
            std::string& value = sink.AddEmpty();
            ++pos_;
            for (;;) {
                const void* q = std::memchr(s_.data() + pos_, '"', n_ - pos_);
                if (!q) {
                    // Input ends inside quotes: the rest without its last character.
                    if (n_ - pos_ > 1) value.append(s_.data() + pos_, n_ - pos_ - 1);
                    pos_ = n_;
                    recordEnd_ = n_;
                    return false;
                }
                const std::size_t qi = static_cast<const char*>(q) - s_.data();
                value.append(s_.data() + pos_, qi - pos_);
                if (qi + 1 < n_ && s_[qi + 1] == '"') {
                    value.push_back('"');
                    pos_ = qi + 2;
                    continue;
                }
                pos_ = qi + 1;
                break;
            }
            std::size_t j = pos_;
            while (j < n_ && s_[j] == ' ') ++j;
            if (j >= n_ || kStops.stop[static_cast<unsigned char>(s_[j])]) {
                pos_ = j;
                return endValue();
            }
            // Text after the closing quote: the whole value is plain text, quotes included.
            pos_ = j;
            scanUnquoted();
            sink.Replace(trimSpaces(s_.substr(valueStart, pos_ - valueStart)));
            return endValue();
        }
        scanUnquoted();
        sink.Add(trimSpaces(s_.substr(valueStart, pos_ - valueStart)));
        return endValue();
    }
    // Moves to the next ',', CR or LF (or the end); eight bytes at a time
    // while none of them is in sight.
    void scanUnquoted() {
        const char* p = s_.data();
        std::size_t i = pos_;
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto hasByte = [](std::uint64_t w, std::uint64_t pattern) {
            const std::uint64_t x = w ^ pattern;
            return (x - ones) & ~x & highs;
        };
        while (i + 8 <= n_) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t hit = hasByte(w, ones * ',') | hasByte(w, ones * '\r') | hasByte(w, ones * '\n');
            if (hit) {
                // The lowest flag is exact (false flags only sit above a true one): jump straight there.
                pos_ = i + static_cast<std::size_t>(__builtin_ctzll(hit)) / 8;
                return;
            }
            i += 8;
        }
        while (i < n_ && !kStops.stop[static_cast<unsigned char>(p[i])]) ++i;
        pos_ = i;
    }

    // At a separator, a line end or the end of input.
    bool endValue() {
        if (pos_ >= n_) {
            recordEnd_ = n_;
            return false;
        }
        const char c = s_[pos_];
        if (c == ',') {
            // A comma as the last byte still returns true; the next readValue finds no input and
            // adds an empty cell, so "a," has two cells.
            ++pos_;
            return true;
        }
        recordEnd_ = pos_;
        ++pos_;
        // CR LF counts as one line end; taking only the CR would leave the LF to be read as a
        // blank record.
        if (c == '\r' && pos_ < n_ && s_[pos_] == '\n') ++pos_;
        return false;
    }

    std::string_view s_;
    std::size_t n_;
    // Next unread byte; it never passes n_.
    std::size_t pos_ = 0;
    // One past the last byte of the record, line end excluded. Set only when a record ends, so it
    // is read after readValue returns false.
    std::size_t recordEnd_ = 0;
};

// Quotes are needed for edge spaces too, because the reader strips them from unquoted values. The
// empty test comes first since front() and back() require a character.
bool needsQuotes(std::string_view cell) {
    if (cell.empty()) return false;
    if (cell.front() == ' ' || cell.back() == ' ') return true;
    return cell.find_first_of("\",\r\n") != std::string_view::npos;
}

// The unchecked append does no validation, so surrogates and values beyond U+10FFFF have to be
// replaced before it.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    utf8::unchecked::append(static_cast<std::uint32_t>(cp), std::back_inserter(out));
}

// UTF-16 in either byte order; lone surrogates and an odd last byte become U+FFFD.
std::string decodeUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian, bool& bad) {
    std::string out;
    out.reserve(n);
    auto unit = [&](std::size_t i) -> char16_t {
        return bigEndian ? static_cast<char16_t>((p[i] << 8) | p[i + 1]) : static_cast<char16_t>((p[i + 1] << 8) | p[i]);
    };
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Both bytes of the following unit, i + 2 and i + 3, must exist before it is read.
            if (i + 3 < n) {
                const char16_t lo = unit(i + 2);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
                    // Together with the loop's own step this skips all four bytes of the pair. A
                    // lone high surrogate skips only two, so the unit after it is still decoded by
                    // itself.
                    i += 2;
                    continue;
                }
            }
            bad = true;
            appendUtf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            bad = true;
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    if (i < n) {
        bad = true;
        appendUtf8(out, 0xFFFD);
    }
    return out;
}

std::string decodeUtf32(const std::uint8_t* p, std::size_t n, bool bigEndian, bool& bad) {
    std::string out;
    out.reserve(n / 2);
    std::size_t i = 0;
    for (; i + 3 < n; i += 4) {
        const char32_t cp = bigEndian ? (char32_t(p[i]) << 24) | (char32_t(p[i + 1]) << 16) | (char32_t(p[i + 2]) << 8) |
                                            char32_t(p[i + 3])
                                      : (char32_t(p[i + 3]) << 24) | (char32_t(p[i + 2]) << 16) |
                                            (char32_t(p[i + 1]) << 8) | char32_t(p[i]);
        // appendUtf8 does the replacing; the same test here only records that it happened.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) bad = true;
        appendUtf8(out, cp);
    }
    // One to three leftover bytes become a single U+FFFD.
    if (i < n) {
        bad = true;
        appendUtf8(out, 0xFFFD);
    }
    return out;
}

// Reads the whole trimmed text as one number, independent of locale. Text that is empty, out of
// range or followed by other characters gives zero: " 42 " gives 42 but "12abc" gives 0, so
// callers cannot tell bad input from a real zero.
template <class T>
T parseNumber(std::string_view text) {
    text = WhiteSpace::Trim(text);
    // from_chars rejects a leading plus, so it is removed here. The second sign test keeps "+-5"
    // from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return T{};
    }
    T value{};
    const char* first = text.data();
    const char* last = first + text.size();
    std::from_chars_result r;
    if constexpr (std::is_integral_v<T>) {
        r = std::from_chars(first, last, value, 10);
    } else {
        r = std::from_chars(first, last, value, std::chars_format::general);
    }
    if (r.ec != std::errc() || r.ptr != last || text.empty()) return T{};
    return value;
}

}  // namespace

// An absent string leaves Data without a value, unlike an empty string, which gives an empty
// table. Both line numbers count the rows kept after blank records are dropped, and columnNameLine
// is not relative to StartLine. A negative number skips its step.
CSVData::CSVData(const std::optional<std::string>& str, std::int32_t startLine, std::int32_t columnNameLine)
    : Data(str ? std::optional<Rows>(ParseCSV(std::string_view(*str))) : std::nullopt) {
    if (columnNameLine >= 0) ParseColumnName(columnNameLine);
    if (startLine >= 0) StartLine = startLine;
}

CSVData::CSVData(const std::vector<std::uint8_t>& data, std::int32_t startLine, std::int32_t columnNameLine)
    : Data(ParseCSV(data)) {
    if (columnNameLine >= 0) ParseColumnName(columnNameLine);
    if (startLine >= 0) StartLine = startLine;
}

std::int32_t CSVData::Length() const {
    if (!Data) return 0;
    return static_cast<std::int32_t>(Data->size()) - StartLine;
}

CSVData::Rows CSVData::ParseCSV(std::string_view str) { return Reader(str).Read(); }

std::string CSVData::DecodeText(const std::vector<std::uint8_t>& data) {
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    bool bad = false;
    std::string text;
    const char* encoding = "UTF-8";
    // The four-byte marks must be tested first: FF FE 00 00 also begins with the UTF-16 mark FF FE
    // and would otherwise be decoded as UTF-16.
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
        encoding = "UTF-32";
        text = decodeUtf32(p + 4, n - 4, false, bad);
    } else if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
        encoding = "UTF-32";
        text = decodeUtf32(p + 4, n - 4, true, bad);
    } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        encoding = "UTF-16";
        text = decodeUtf16(p + 2, n - 2, false, bad);
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        encoding = "UTF-16";
        text = decodeUtf16(p + 2, n - 2, true, bad);
    } else {
        const std::size_t skip = (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
        std::string_view raw(reinterpret_cast<const char*>(p) + skip, n - skip);
        if (Utf8Text::IsValid(raw)) {
            text.assign(raw);
        } else {
            bad = true;
            text.reserve(raw.size());
            utf8::replace_invalid(raw.begin(), raw.end(), std::back_inserter(text), 0xFFFD);
        }
    }
    // One warning per call, however many sequences were replaced.
    if (bad) Log::Warn("CSV data is not well-formed {0}; malformed sequences replaced by U+FFFD", encoding);
    return text;
}

CSVData::Rows CSVData::ParseCSV(const std::vector<std::uint8_t>& data) {
    // Well-formed UTF-8 (the usual table) is read in place: no decoded copy.
    // Bytes that may start a UTF-16 or UTF-32 mark go through DecodeText.
    const std::size_t n = data.size();
    if (n > 0 && data[0] != 0xFF && data[0] != 0xFE && data[0] != 0) {
        const std::size_t skip = (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? 3 : 0;
        const std::string_view raw(reinterpret_cast<const char*>(data.data()) + skip, n - skip);
        // Malformed text falls through to DecodeText, which repairs it and logs the warning.
        if (Utf8Text::IsValid(raw)) return ParseCSV(raw);
    }
    // The decoded string is a temporary that lasts until the parse returns; the rows hold their
    // own copies.
    return ParseCSV(std::string_view(DecodeText(data)));
}

namespace {

// The streaming reader's text window. A complete record is never longer than
// 3 * MAX_RECORD_LENGTH bytes of UTF-8 (a UTF-16 unit takes at most three),
// so a window of this size that holds no whole record means the record is
// too long.
constexpr std::size_t kWindow = std::size_t{1} << 20;
constexpr std::size_t kReadSize = 256 * 1024;
static_assert(kWindow > 3 * static_cast<std::size_t>(CSVData::MAX_RECORD_LENGTH) + 2);

std::size_t readSome(const CSVData::ReadFn& read, std::uint8_t* to, std::size_t size) {
    const std::size_t got = read(to, size);
    return got > size ? size : got;
}

}  // namespace

void CSVData::ParseCSV(const ReadFn& read, const RowFn& onRow) {
    // Up to four bytes first: enough to tell a UTF-16 or UTF-32 mark.
    std::string buf;
    buf.resize(kReadSize);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buf.data());
    std::size_t end = 0;
    bool eof = false;
    while (end < 4 && !eof) {
        const std::size_t got = readSome(read, bytes + end, 4 - end);
        if (got == 0) eof = true;
        end += got;
    }
    const bool utf8 = end == 0 || (bytes[0] != 0xFF && bytes[0] != 0xFE && bytes[0] != 0) ||
                      !((end >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) ||
                        (end >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF));
    if (!utf8) {
        // Two or four bytes per unit in either order: decoded whole, as before.
        std::vector<std::uint8_t> all(bytes, bytes + end);
        std::vector<std::uint8_t> piece(kReadSize);
        while (!eof) {
            const std::size_t got = readSome(read, piece.data(), piece.size());
            if (got == 0) break;
            all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        }
        const Rows rows = ParseCSV(all);
        for (const auto& row : rows) onRow(row);
        return;
    }

    // buf: [0, text) decoded text not yet read as records, [text, end) bytes
    // not yet decoded (they end inside or just before a multi-byte sequence).
    std::size_t text = 0;
    bool bad = false;
    bool markChecked = false;
    std::size_t record = 0;
    std::size_t width = 4;
    std::size_t pending = 0;  // decoded bytes of the record the last window left open
    CellSink sink;
    std::string fixed;
    for (;;) {
        if (!eof) {
            if (buf.size() - end < kReadSize) {
                buf.resize(end + kReadSize);
                bytes = reinterpret_cast<std::uint8_t*>(buf.data());
            }
            const std::size_t got = readSome(read, bytes + end, kReadSize);
            if (got == 0) eof = true;
            end += got;
            // A record that ran past the window is read again from its start:
            // wait until the window has doubled, so small reads (a pipe) keep
            // long records linear.
            if (!eof && end < std::min(2 * pending, kWindow)) continue;
        }
        if (!markChecked) {
            if (end < 3 && !eof) continue;
            markChecked = true;
            if (end >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                std::memmove(bytes, bytes + 3, end - 3);
                end -= 3;
            }
        }
        // Decode up to the last ASCII byte: no multi-byte sequence holds one
        // and no repair skips one, so the decoder starts there as it would
        // over the whole input, and every piece decodes as the whole does.
        std::size_t cut = end;
        if (!eof)
            while (cut > text && bytes[cut - 1] >= 0x80) --cut;
        if (cut > text) {
            const std::string_view raw(buf.data() + text, cut - text);
            if (!Utf8Text::IsValid(raw)) {
                bad = true;
                fixed.clear();
                utf8::replace_invalid(raw.begin(), raw.end(), std::back_inserter(fixed), 0xFFFD);
                const std::size_t tail = end - cut;
                if (text + fixed.size() + tail > buf.size()) buf.resize(text + fixed.size() + tail);
                bytes = reinterpret_cast<std::uint8_t*>(buf.data());
                std::memmove(bytes + text + fixed.size(), bytes + cut, tail);
                std::memcpy(bytes + text, fixed.data(), fixed.size());
                end = text + fixed.size() + tail;
                cut = text + fixed.size();
            }
            text = cut;
        }
        const bool last = eof && text == end;

        Reader reader(std::string_view(buf.data(), text));
        std::size_t start = 0;
        while (!reader.AtEnd()) {
            start = reader.Pos();
            sink.Begin(width);
            reader.ReadRecord(sink);
            // A record that reaches the end of the window may go on in the
            // bytes still to come: read again once they are here.
            if (!last && reader.AtEnd()) break;
            reader.Check(start, ++record);
            start = reader.Pos();
            if (sink.OneEmpty()) continue;
            if (sink.Count() > width) width = sink.Count();
            onRow(std::span<const std::string>(sink.cells.data(), sink.Count()));
        }
        if (last) break;
        if (start > 0) {
            std::memmove(bytes, bytes + start, end - start);
            text -= start;
            end -= start;
        }
        pending = text;
        // A whole window without a record end: that record is too long. (A
        // window of bytes without one ASCII byte is taken as one too, though
        // repairs could shrink it: the window stays bounded.)
        if (text >= kWindow || end - text >= kWindow) Reader::TooLong(record + 1);
    }
    if (bad) Log::Warn("CSV data is not well-formed {0}; malformed sequences replaced by U+FFFD", "UTF-8");
}

std::string CSVData::BuildCSV(const Rows& data) {
    std::string out;
    std::size_t guess = 0;
    for (const auto& row : data)
        for (const auto& c : row) guess += c.size() + 1;
    // Room for the cells, a separator each and a line feed per row. Added quotes are not counted,
    // so the string may still grow.
    out.reserve(guess + data.size());
    for (const auto& row : data) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out.push_back(',');
            const std::string& cell = row[i];
            if (!needsQuotes(cell)) {
                out += cell;
                continue;
            }
            out.push_back('"');
            for (char c : cell) {
                // Doubling matches what the reader undoes: a"b is written as "a""b".
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        }
        out.push_back('\n');
    }
    return out;
}

void CSVData::ParseColumnName(std::int32_t n) {
    if (n < 0 || !Data || static_cast<std::size_t>(n) >= Data->size()) return;
    const Row& row = (*Data)[static_cast<std::size_t>(n)];
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string_view name = WhiteSpace::Trim(row[i]);
        // Blank headers get no entry, and a repeated name keeps the index of its last column.
        // Names from an earlier call stay unless overwritten.
        if (!name.empty()) columns[std::string(name)] = static_cast<std::int32_t>(i);
    }
}

// Sorts the map's entries back into column order. Positions in the result are not column numbers
// when headers are blank or repeated: "a,,b" gives a and b, yet ColumnNo of b is 2.
std::vector<std::string> CSVData::ColumnsName() const {
    std::vector<std::pair<std::int32_t, std::string>> byIndex;
    byIndex.reserve(columns.size());
    for (const auto& [name, index] : columns) byIndex.emplace_back(index, name);
    std::sort(byIndex.begin(), byIndex.end());
    std::vector<std::string> out;
    out.reserve(byIndex.size());
    for (auto& p : byIndex) out.push_back(std::move(p.second));
    return out;
}

// The match is exact and the argument is not trimmed, while stored names are. An empty name
// returns -1 without logging.
std::int32_t CSVData::ColumnNo(std::string_view name) const {
    if (name.empty()) return -1;
    auto it = columns.find(std::string(name));
    if (it == columns.end()) {
        Log::Error("Cannot find CVS column : " + std::string(name));
        return -1;
    }
    return it->second;
}

std::int32_t CSVData::AddLine(Row values) {
    if (!Data) Data.emplace();
    Data->push_back(std::move(values));
    // The index that GetLine takes for the new row: with StartLine 2 and 6 rows after the append,
    // 6 - 2 - 1 = 3, and GetLine(3) reads row 5, the last.
    return static_cast<std::int32_t>(Data->size()) - StartLine - 1;
}

// Takes an absolute row index, ignoring StartLine. The pointer refers into Data, so AddLine or
// ClearLines can invalidate it.
const CSVData::Row* CSVData::GetDataLine(std::int32_t n) const {
    if (!Data || n < 0 || static_cast<std::size_t>(n) >= Data->size()) return nullptr;
    return &(*Data)[static_cast<std::size_t>(n)];
}

const CSVData::Row* CSVData::GetLine(std::int32_t n) const {
    // Checked before the offset is added; otherwise -1 with StartLine 1 would reach row 0, a
    // header.
    if (n < 0) return nullptr;
    return GetDataLine(StartLine + n);
}

void CSVData::ClearLines() {
    if (!Data) Data.emplace();
    const std::size_t keep = StartLine > 0 ? static_cast<std::size_t>(StartLine) : 0;
    // Rows before StartLine survive. If fewer exist, resize adds empty rows, so Length is 0
    // afterwards and AddLine returns 0 next.
    Data->resize(keep);
}

// x is the line, counted from StartLine, and y the column. Rows may differ in width, so y is
// checked against this row alone.
const std::string* CSVData::cell(std::int32_t x, std::int32_t y) const {
    const Row* row = GetLine(x);
    if (!row || y < 0 || static_cast<std::size_t>(y) >= row->size()) return nullptr;
    return &(*row)[static_cast<std::size_t>(y)];
}

// No value means the position does not exist; an existing empty cell gives an empty string.
std::optional<std::string> CSVData::GetValue(std::int32_t x, std::int32_t y) const {
    const std::string* c = cell(x, y);
    return c ? std::optional<std::string>(*c) : std::nullopt;
}

// A missing cell and one that is not a number both give 0; GetValue can tell them apart.
std::int32_t CSVData::GetInt(std::int32_t x, std::int32_t y) const {
    const std::string* c = cell(x, y);
    return c ? ParseInt(*c) : 0;
}

float CSVData::GetFloat(std::int32_t x, std::int32_t y) const {
    const std::string* c = cell(x, y);
    return c ? ParseFloat(*c) : 0.0f;
}

double CSVData::GetDouble(std::int32_t x, std::int32_t y) const {
    const std::string* c = cell(x, y);
    return c ? ParseDouble(*c) : 0.0;
}

// A fraction is not truncated: "3.5" leaves ".5" unread and gives 0.
std::int32_t CSVData::ParseInt(std::string_view text) { return parseNumber<std::int32_t>(text); }
float CSVData::ParseFloat(std::string_view text) { return parseNumber<float>(text); }
double CSVData::ParseDouble(std::string_view text) { return parseNumber<double>(text); }

}  // namespace Tech::Velmo::Data
