#pragma once
// A TrueType font at one pixel height, for drawing text. Fonts come from
// bundles, which are outside input, and the rasteriser trusts every offset
// and count in the font's tables; so the tables are checked first: offsets
// and lengths inside the file, glyph indices inside the glyph count, outlines
// that parse inside their glyph, composite glyphs without cycles.
//
//   std::string why;
//   auto face = FontFace::Open(bytes, 32, why);   // null, with why, for a damaged font
//   const FontFace::Glyph& g = face->GetGlyph(U'A');

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API FontFace {
public:
    struct Glyph {
        int width = 0, height = 0, xoff = 0, yoff = 0;  // coverage box, offset from the pen on the baseline
        float advance = 0;
        std::vector<std::uint8_t> coverage;  // width * height bytes, rows top first
    };
    // Largest side of one glyph's picture; a larger one is drawn blank.
    static constexpr int MaxGlyphSide = 4096;

    // Nothing when the tables the rasteriser reads are whole and consistent; otherwise why not.
    static std::optional<std::string> Problem(std::span<const std::uint8_t> bytes);
    // Null, with the reason in `error`, when Problem finds one.
    static std::unique_ptr<FontFace> Open(std::vector<std::uint8_t> bytes, int pixelHeight, std::string& error);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    float Ascent() const { return ascent_; }
    float LineHeight() const { return lineHeight_; }
    // Kept while the face lives; a character the font lacks is a blank of the missing glyph's advance.
    const Glyph& GetGlyph(std::uint32_t codepoint);
    // The pen's extra move between two characters, in pixels.
    float Kerning(std::uint32_t first, std::uint32_t second);

private:
    struct Impl;
    FontFace();
    int glyphIndex(std::uint32_t codepoint) const;

    std::unique_ptr<Impl> impl_;
    float scale_ = 1, ascent_ = 0, lineHeight_ = 0;
    std::unordered_map<std::uint32_t, Glyph> glyphs_;
};

}  // namespace Tech::Velmo::Host
