// Fonts from bundles: the table checks, then drawing and kerning a line of
// text through the rasteriser whenever the checks pass. The input is also laid
// over a small valid font, so the mutations reach past the table directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/render/FontFace.h"

namespace {

using Tech::Velmo::Host::FontFace;

// A font of one square glyph for 'A' (format 4 map, no kerning).
std::vector<std::uint8_t> smallFont() {
    std::vector<std::uint8_t> b;
    auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    // Table bodies first, then the directory is put in front.
    const std::vector<std::uint8_t> square = {0, 1, 0, 0, 0, 0, 1, 244, 2, 188, 0, 3, 0, 0, 1, 1, 1, 1,
                                              0, 0, 1, 244, 0, 0, 254, 12, 0, 0, 0, 0, 2, 188, 0, 0};
    struct T {
        const char* tag;
        std::vector<std::uint8_t> data;
    };
    std::vector<T> tables;
    auto table = [&](const char* tag, auto fill) {
        b.clear();
        fill();
        tables.push_back({tag, b});
    };
    table("cmap", [&] {
        u16(0), u16(1), u16(3), u16(1), u32(12);
        u16(4), u16(32), u16(0), u16(4), u16(4), u16(1), u16(0);
        u16(0x41), u16(0xFFFF), u16(0), u16(0x41), u16(0xFFFF), u16(0x10000 - 0x40), u16(1), u16(0), u16(0);
    });
    table("glyf", [&] { b.insert(b.end(), square.begin(), square.end()); });
    table("head", [&] {
        u32(0x00010000), u32(0x00010000), u32(0), u32(0x5F0F3CF5), u16(0), u16(1000);
        for (int i = 0; i < 8; ++i) u16(0);
        u16(0), u16(0), u16(500), u16(700), u16(0), u16(8), u16(2), u16(0), u16(0);
    });
    table("hhea", [&] {
        u32(0x00010000), u16(800), u16(0x10000 - 200), u16(0);
        for (int i = 0; i < 12; ++i) u16(0);
        u16(2);
    });
    table("hmtx", [&] { u16(600), u16(0), u16(600), u16(0); });
    table("loca", [&] { u16(0), u16(0), u16(static_cast<std::uint32_t>(square.size() / 2)); });
    table("maxp", [&] { u32(0x00005000), u16(2); });
    b.clear();
    u32(0x00010000), u16(static_cast<std::uint32_t>(tables.size())), u16(64), u16(2), u16(static_cast<std::uint32_t>(tables.size() * 16 - 64));
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto& t : tables) {
        b.insert(b.end(), t.tag, t.tag + 4);
        u32(0), u32(offset), u32(static_cast<std::uint32_t>(t.data.size()));
        offset += static_cast<std::uint32_t>((t.data.size() + 3) / 4 * 4);
    }
    for (const auto& t : tables) {
        b.insert(b.end(), t.data.begin(), t.data.end());
        b.resize((b.size() + 3) / 4 * 4, 0);
    }
    return b;
}

void draw(std::vector<std::uint8_t> bytes, const std::uint8_t* data, std::size_t size) {
    (void)FontFace::Problem(bytes);
    std::string why;
    auto face = FontFace::Open(std::move(bytes), 16, why);
    if (!face) return;
    // Letters, a few wide characters and code points taken from the input.
    std::u32string text = U"AVBCa \u00C4\u4E2D\U0001F600";
    for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) text.push_back(static_cast<char32_t>(data[i] << 8 | data[i + 1]));
    for (std::size_t i = 0; i < text.size(); ++i) {
        (void)face->GetGlyph(text[i]);
        if (i + 1 < text.size()) (void)face->Kerning(text[i], text[i + 1]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> base = smallFont();
    draw(std::vector<std::uint8_t>(data, data + size), data, size);
    std::vector<std::uint8_t> over = base;
    for (std::size_t i = 0; i < size; ++i) {
        if (12 + i < over.size()) over[12 + i] ^= data[i];
        else over.push_back(data[i]);
    }
    draw(std::move(over), data, size);
    return 0;
}
