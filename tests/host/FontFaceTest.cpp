// Fonts come from bundles: damaged tables must give a refused font or a
// blank glyph, never a read outside the bytes (run under ASan to see one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/render/FontFace.h"

using namespace Tech::Velmo::Host;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes dejaVu() {
    std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
}
std::uint32_t u16(const Bytes& b, std::size_t at) { return (std::uint32_t{b.at(at)} << 8) | b.at(at + 1); }
std::uint32_t u32(const Bytes& b, std::size_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<std::uint8_t>(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
// Offset of a table, and of its directory record.
std::size_t table(const Bytes& b, const char* tag, std::size_t* record = nullptr) {
    for (std::size_t i = 0; i < u16(b, 4); ++i) {
        const std::size_t rec = 12 + 16 * i;
        if (std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(rec))) {
            if (record) *record = rec;
            return u32(b, rec + 8);
        }
    }
    return 0;
}
// The character map the rasteriser reads: the last Unicode one (DejaVu's is format 12).
std::size_t unicodeMap(const Bytes& b) {
    const std::size_t cmap = table(b, "cmap");
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < u16(b, cmap + 2); ++i) {
        const std::size_t rec = cmap + 4 + 8 * i, platform = u16(b, rec), encoding = u16(b, rec + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) chosen = cmap + u32(b, rec + 4);
    }
    return chosen;
}
// The font with every map record pointing at its format 4 map, so that map is read.
Bytes withFormat4Map(Bytes b) {
    const std::size_t cmap = table(b, "cmap");
    std::uint32_t four = 0;
    for (std::size_t i = 0; i < u16(b, cmap + 2); ++i)
        if (u16(b, cmap + u32(b, cmap + 8 + 8 * i)) == 4) four = u32(b, cmap + 8 + 8 * i);
    EXPECT_NE(four, 0u);
    for (std::size_t i = 0; i < u16(b, cmap + 2); ++i) put32(b, cmap + 8 + 8 * i, four);
    return b;
}
std::size_t glyphOffset(const Bytes& b, std::uint32_t glyph) {
    const std::size_t loca = table(b, "loca"), glyf = table(b, "glyf");
    return glyf + (u16(b, table(b, "head") + 50) ? u32(b, loca + 4 * glyph) : std::size_t{u16(b, loca + 2 * glyph)} * 2);
}
std::uint32_t firstComposite(const Bytes& b) {
    const std::uint32_t count = u16(b, table(b, "maxp") + 4);
    for (std::uint32_t g = 1; g < count; ++g)
        if (glyphOffset(b, g) != glyphOffset(b, g + 1) && static_cast<std::int16_t>(u16(b, glyphOffset(b, g))) < 0) return g;
    return 0;
}

// Draws a line of text the way the renderer does; the number of covered pixels.
std::size_t draw(FontFace& f, std::u32string_view text) {
    std::size_t covered = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& g = f.GetGlyph(text[i]);
        EXPECT_EQ(g.coverage.size(), static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
        for (auto c : g.coverage) covered += c != 0;
        if (i + 1 < text.size()) f.Kerning(text[i], text[i + 1]);
    }
    return covered;
}

}  // namespace

TEST(FontFaceTest, AWholeFontDrawsAndTheBoxesHoldTheOutlines) {
    const Bytes font = dejaVu();
    ASSERT_FALSE(font.empty()) << "the test needs the DejaVu fonts (fonts-dejavu-core)";
    EXPECT_FALSE(FontFace::Problem(font));
    std::string why;
    auto face = FontFace::Open(font, 32, why);
    ASSERT_TRUE(face) << why;
    EXPECT_GT(draw(*face, U"Velmo \u00C4\u00E9\u4E2D"), 200u);
    EXPECT_GT(face->LineHeight(), 30.0f);
    EXPECT_TRUE(face->GetGlyph(U' ').coverage.empty());
    EXPECT_GT(face->GetGlyph(U' ').advance, 0.0f);
    EXPECT_NE(face->Kerning(U'A', U'V'), 0.0f) << "DejaVu kerns A and V";
}

TEST(FontFaceTest, DamagedTablesAreRefusedWithTheirReason) {
    const Bytes font = withFormat4Map(dejaVu());
    ASSERT_GT(font.size(), 1000u);
    ASSERT_FALSE(FontFace::Problem(font));
    const std::size_t map = unicodeMap(font), maxp = table(font, "maxp"), hhea = table(font, "hhea"), head = table(font, "head");
    ASSERT_NE(map, 0u);
    ASSERT_EQ(u16(font, map), 4u);
    const std::uint32_t segments = u16(font, map + 6) / 2, glyphs = u16(font, maxp + 4);
    const std::uint32_t composite = firstComposite(font);
    ASSERT_NE(composite, 0u);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    std::size_t cmapRecord = 0, locaRecord = 0;
    table(font, "cmap", &cmapRecord);
    table(font, "loca", &locaRecord);
    const std::vector<Case> cases = {
        {"a table past the end", [&](Bytes& b) { put32(b, cmapRecord + 12, static_cast<std::uint32_t>(b.size())); }, "lies past the end"},
        {"the map past its table",
         [&](Bytes& b) {
             for (std::size_t i = 0; i < u16(b, table(b, "cmap") + 2); ++i) put32(b, table(b, "cmap") + 8 + 8 * i, 0x00FFFFFF);
         },
         "character map"},
        {"a glyph range past the map",
         [&](Bytes& b) {
             // The first segment with a glyph range gets one that points far away.
             for (std::uint32_t s = 0; s < segments; ++s)
                 if (const std::size_t at = map + 16 + 6 * segments + 2 * s; u16(b, at) != 0) {
                     put16(b, at, 0xFFF0);
                     return;
                 }
             put16(b, map + 16 + 6 * segments, 0xFFF0);
         },
         "too short"},
        {"more segments than the map holds", [&](Bytes& b) { put16(b, map + 6, 0xFFFE); }, "too short"},
        {"an unread map format", [&](Bytes& b) { put16(b, map, 2); }, "format 2"},
        {"glyph locations out of order", [&](Bytes& b) { put16(b, table(b, "loca") + 20, 0xFFFF); }, "glyph"},
        {"more glyphs than locations", [&](Bytes& b) { put16(b, maxp + 4, 0xFFFF); }, "too short"},
        {"more metrics than glyphs", [&](Bytes& b) { put16(b, hhea + 34, glyphs + 1); }, "horizontal metrics"},
        {"no line height", [&](Bytes& b) { put16(b, hhea + 6, u16(b, hhea + 4)); }, "ascent"},
        {"an unknown location format", [&](Bytes& b) { put16(b, head + 50, 7); }, "location format"},
        {"a glyph made of itself", [&](Bytes& b) { put16(b, glyphOffset(b, composite) + 12, composite); }, "made of itself"},
        {"a component past the glyphs", [&](Bytes& b) { put16(b, glyphOffset(b, composite) + 12, glyphs + 5); }, "uses glyph"},
        {"a contour count past the glyph", [&](Bytes& b) { put16(b, glyphOffset(b, 36), 0x7000); }, "glyph 36"},
        {"CFF outlines", [&](Bytes& b) { put32(b, 0, 0x4F54544F); }, "CFF"},
        {"no directory", [&](Bytes& b) { put16(b, 4, 0xFFFF); }, "directory"},
    };
    for (const auto& c : cases) {
        Bytes bad = font;
        c.damage(bad);
        ASSERT_NE(bad, font) << c.what;
        const auto problem = FontFace::Problem(bad);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_NE(problem->find(c.reason), std::string::npos) << c.what << ": " << *problem;
        std::string why;
        EXPECT_FALSE(FontFace::Open(bad, 24, why)) << c.what;
        EXPECT_EQ(why, *problem);
    }
}

// Damage the checks let through draws without reading outside the bytes.
TEST(FontFaceTest, DamageThatIsReadSafelyStillDraws) {
    const Bytes font = withFormat4Map(dejaVu());
    ASSERT_GT(font.size(), 1000u);
    const std::size_t map = unicodeMap(font);
    const std::uint32_t segments = u16(font, map + 6) / 2;
    // Search fields that would send the map's binary search far past its arrays.
    Bytes search = font;
    put16(search, map + 8, 0xFFFE);
    put16(search, map + 10, 15);
    put16(search, map + 12, 0xFFFE);
    // A map that names glyphs past the glyph count (every delta moved far).
    Bytes deltas = font;
    for (std::uint32_t s = 0; s < segments; ++s) put16(deltas, map + 16 + 4 * segments + 2 * s, 0x7FFF);
    for (const Bytes* b : {&search, &deltas}) {
        std::string why;
        auto face = FontFace::Open(*b, 24, why);
        ASSERT_TRUE(face) << why;
        draw(*face, U"Velmo AV");
    }
    std::string why;
    auto repaired = FontFace::Open(search, 24, why);
    EXPECT_GT(draw(*repaired, U"Velmo"), 100u) << "the search fields are rewritten from the segment count";
}

// One damaged byte anywhere in the character map's head and arrays, as a
// bundle damaged in transit would have: refused or drawn, never a crash.
TEST(FontFaceTest, EveryDamagedByteOfTheCharacterMapIsRefusedOrDrawn) {
    const Bytes whole = dejaVu();
    ASSERT_FALSE(whole.empty());
    for (const Bytes& font : {whole, withFormat4Map(whole)}) {
        const std::size_t map = unicodeMap(font);
        std::size_t refused = 0, drawn = 0;
        for (std::size_t at = 0; at < 200; ++at)
            for (std::uint8_t v : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
                Bytes bad = font;
                if (bad[map + at] == v) continue;
                bad[map + at] = v;
                std::string why;
                auto face = FontFace::Open(bad, 16, why);
                if (!face) {
                    ++refused;
                    continue;
                }
                draw(*face, U"Velmo \u00C4\u4E2D");
                ++drawn;
            }
        EXPECT_GT(refused, 0u) << "map format " << u16(font, map);
        EXPECT_GT(drawn, 0u) << "map format " << u16(font, map);
    }
}
