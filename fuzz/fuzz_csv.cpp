// CSV reader: any bytes parse or fail with CSVException; rows that parse
// survive BuildCSV and a second parse unchanged; the streaming reader, fed in
// pieces of a size the input chooses, gives the same rows or the same error.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "velmo_lite/Data/CSVData.h"
#include "velmo_lite/Logger/Log.h"

using Tech::Velmo::Data::CSVData;
using Tech::Velmo::Data::CSVException;

// The body is a plain function so that the test suites can run it too
// (VELMO_FUZZ_IN_TEST leaves the libFuzzer entry points out).
static bool streamedFailed(const std::uint8_t* data, std::size_t size, CSVData::Rows& rows) {
    const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 17;
    std::size_t at = 0;
    auto read = [&](std::uint8_t* buffer, std::size_t room) {
        const std::size_t n = std::min({piece, room, size - at});
        if (n > 0) std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    };
    try {
        CSVData::ParseCSV(read, [&](std::span<const std::string> cells) { rows.emplace_back(cells.begin(), cells.end()); });
    } catch (const CSVException&) {
        return true;
    }
    return false;
}

static int fuzzCsv(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    CSVData::Rows rows;
    CSVData::Rows streamed;
    const bool streamFailed = streamedFailed(data, size, streamed);
    try {
        rows = CSVData::ParseCSV(bytes);
    } catch (const CSVException&) {
        if (!streamFailed) std::abort();
        return 0;
    }
    if (streamFailed || streamed != rows) std::abort();
    CSVData table(bytes, 1, 0);
    (void)table.GetInt(0, 0);
    (void)table.ColumnsName();
    try {
        if (CSVData::ParseCSV(std::string_view(CSVData::BuildCSV(rows))) != rows) std::abort();
    } catch (const CSVException&) {
        // Doubled quotes can push a record over the limit.
    }
    return 0;
}

#ifndef VELMO_FUZZ_IN_TEST
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tech::Velmo::Logger::Log::SetAppender(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzCsv(data, size); }
#endif
