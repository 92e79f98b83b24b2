// CSV reader: any bytes parse or fail with CSVException; rows that parse
// survive BuildCSV and a second parse unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velmo_lite/Data/CSVData.h"
#include "velmo_lite/Logger/Log.h"

using Tech::Velmo::Data::CSVData;
using Tech::Velmo::Data::CSVException;

// The body is a plain function so that the test suites can run it too
// (VELMO_FUZZ_IN_TEST leaves the libFuzzer entry points out).
static int fuzzCsv(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    CSVData::Rows rows;
    try {
        rows = CSVData::ParseCSV(bytes);
    } catch (const CSVException&) {
        return 0;
    }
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
