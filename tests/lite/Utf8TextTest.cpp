#include <gtest/gtest.h>
#include <utf8.h>

#include <random>
#include <string>
#include <vector>

#include "velmo_lite/Algo/Utf8Text.h"

using Tech::Velmo::Algo::String::Utf8Text;

namespace {

// Well-formedness against utfcpp over texts long enough for the 32-byte
// blocks: valid mixes of every form length, then single bytes changed,
// cut or inserted so that forms break inside blocks and across their edges.
TEST(Utf8Text, IsValidAgreesWithUtfcpp) {
    std::mt19937 rng(5);
    const std::vector<std::string> pieces = {"a", " ", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                             "\xEF\xBF\xBF", "\xE4\xB8\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    // Bytes that make the classic malformed forms when dropped into valid text.
    const std::vector<unsigned char> bad = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xA0, 0xF0, 0xF4, 0xF5, 0x90, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const std::size_t len = rng() % 200;
        while (s.size() < len) s += pieces[rng() % pieces.size()];
        switch (round % 4) {
            case 1:
                if (!s.empty()) s[rng() % s.size()] = static_cast<char>(bad[rng() % bad.size()]);
                break;
            case 2:
                if (!s.empty()) s.resize(rng() % s.size());
                break;
            case 3:
                s.insert(s.empty() ? 0 : rng() % s.size(), 1, static_cast<char>(bad[rng() % bad.size()]));
                break;
            default:
                break;
        }
        ASSERT_EQ(Utf8Text::IsValid(s), utf8::is_valid(s.begin(), s.end())) << "round " << round << " size " << s.size();
    }
}

TEST(Utf8Text, MalformedFormsInLongText) {
    const std::string pad(70, 'x');
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\xE4\xB8\x80", true},       {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},     {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},  {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false},
        {"\x80", false},              {"\xE4\xB8", false},        {"\xFF", false},            {"\xC2", false},
        {"\xF0\x9F\x98", false},
    };
    for (const auto& [form, valid] : cases) {
        // At the start, across a 32-byte edge, ending one (ASCII after it), and at the very end
        // (of a partial block and of a full one).
        for (const std::string& s : {form + pad, pad.substr(0, 31) + form + pad, pad.substr(0, 32 - form.size()) + form + pad,
                                     pad + form, pad.substr(0, 64 - form.size()) + form})
            EXPECT_EQ(Utf8Text::IsValid(s), valid) << s.size();
    }
}

}  // namespace
