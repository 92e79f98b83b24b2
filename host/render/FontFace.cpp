/*
 * Checks a TrueType font's tables, then hands the bytes to stb_truetype to get glyph pictures,
 * advances and kerning. FontCheck walks the tables in a fixed order, since later steps use counts
 * that earlier ones stored, and throws Failure at the first fault it meets. Problem turns that
 * into a text. Open does the same, then rewrites the character map's search fields, moves the
 * bytes into the face and derives the scale from the pixel height. GetGlyph and Kerning work from
 * that state, and GetGlyph keeps its results by codepoint.
 */
#include "host/render/FontFace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace Tech::Velmo::Host {

namespace {

using FontBytes = std::span<const std::uint8_t>;

// Composite glyphs nest at most this deep, and expand to at most this many points.
constexpr int MaxCompositeDepth = 16;
constexpr std::uint64_t MaxOutlinePoints = 1u << 20;

// A byte range; for a table in the directory the offset counts from the start of the file. The
// default value, both fields zero, is how find reports a missing table, so an empty table at a
// nonzero offset still counts as present.
struct Table {
    std::uint64_t offset = 0, length = 0;
    bool present() const { return length > 0 || offset > 0; }
};

// Big-endian reads; the caller has checked the range.
std::uint32_t u8(FontBytes b, std::uint64_t at) { return b[at]; }
std::uint32_t u16(FontBytes b, std::uint64_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
// The cast through int16_t restores the sign: bytes FF FE read as 65534 and become -2.
std::int32_t s16(FontBytes b, std::uint64_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(FontBytes b, std::uint64_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }

// Carries the reason out of nested checks. Problem and Open both catch it, so it does not reach
// their callers.
struct Failure {
    std::string why;
};
[[noreturn]] void fail(std::string why) { throw Failure{std::move(why)}; }

// Reads inside one table, each checked against the table's end.
struct View {
    FontBytes b;
    Table t;
    const char* name;
    // Compares n with the room left instead of adding at + n, which could wrap. With a length of
    // 10, at 8 and n 4, 4 is more than the 2 bytes left and it fails; n 0 at the very end passes.
    void need(std::uint64_t at, std::uint64_t n) const {
        if (at > t.length || n > t.length - at)
            fail(fmt::format("the {0} table ({1} bytes) is too short for what it claims at {2}", name, t.length, at));
    }
    std::uint32_t U16(std::uint64_t at) const {
        need(at, 2);
        return u16(b, t.offset + at);
    }
    std::int32_t S16(std::uint64_t at) const {
        need(at, 2);
        return s16(b, t.offset + at);
    }
    std::uint32_t U32(std::uint64_t at) const {
        need(at, 4);
        return u32(b, t.offset + at);
    }
    std::uint32_t U8(std::uint64_t at) const {
        need(at, 1);
        return u8(b, t.offset + at);
    }
};

// Holds a view of the bytes, not a copy, so they must outlive the check. Run is the only entry,
// and its order matters: find sees no tables before directory has run, and metrics and glyphs need
// the glyph count from head.
class FontCheck {
public:
    explicit FontCheck(FontBytes b) : b_(b) {}

    // Throws Failure. On success, the offset of the character map the rasteriser will use.
    std::uint64_t Run() {
        directory();
        for (const char* required : {"cmap", "head", "hhea", "hmtx", "loca", "glyf", "maxp"})
            if (!find(required).present()) fail(fmt::format("it has no {0} table", required));
        head();
        metrics();
        glyphs();
        const std::uint64_t map = characterMap();
        // Kerning tables are optional, so they are checked only when the font has them.
        if (const Table k = find("kern"); k.present()) kern(View{b_, k, "kern"});
        if (const Table g = find("GPOS"); g.present()) gpos(View{b_, g, "GPOS"});
        return map;
    }

private:
    void directory() {
        if (b_.size() < 12) fail("it is shorter than a table directory");
        const std::uint32_t tag = u32(b_, 0);
        if (tag == 0x4F54544Fu /* OTTO */) fail("its outlines are CFF, which the rasteriser does not read");
        if (tag != 0x00010000u && tag != 0x74727565u /* true */) fail("it has no TrueType signature");
        const std::uint64_t n = u16(b_, 4);
        // The header takes 12 bytes and each record 16, so a font with 10 tables needs at least
        // 172 bytes.
        if (n == 0 || 12 + n * 16 > b_.size()) fail("its table directory lies past the end of the bytes");
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t rec = 12 + i * 16, offset = u32(b_, rec + 8), length = u32(b_, rec + 12);
            // Both values come from 32-bit fields but are held in 64 bits, so the sum cannot wrap
            // past the test.
            if (offset + length > b_.size())
                fail(fmt::format("table {0} lies past the end of the {1} bytes", std::string(reinterpret_cast<const char*>(&b_[rec]), 4),
                                 b_.size()));
        }
        // Set only once every record has passed, so find can read any record and trust its range
        // to lie inside the bytes.
        tables_ = n;
    }
    // The first table of that tag, as the rasteriser looks it up.
    Table find(const char* tag) const {
        for (std::uint64_t i = 0; i < tables_; ++i) {
            const std::uint64_t rec = 12 + i * 16;
            if (std::equal(tag, tag + 4, b_.begin() + static_cast<std::ptrdiff_t>(rec))) return {u32(b_, rec + 8), u32(b_, rec + 12)};
        }
        return {};
    }

    void head() {
        const View h{b_, find("head"), "head"};
        h.need(0, 54);
        // Format 0 stores glyph locations as 16-bit halves of the offset, format 1 as full 32-bit
        // offsets; glyphs relies on it being one of the two.
        locFormat_ = h.U16(50);
        if (locFormat_ > 1) fail(fmt::format("its glyph location format {0} is unknown", locFormat_));
        const View m{b_, find("maxp"), "maxp"};
        glyphCount_ = m.U16(4);
        if (glyphCount_ == 0) fail("it has no glyphs");
    }

    void metrics() {
        const View h{b_, find("hhea"), "hhea"};
        h.need(0, 36);
        // The rasteriser divides the pixel height by this difference to get its scale, so zero
        // must be refused here.
        if (h.S16(4) - h.S16(6) <= 0) fail("its ascent is not above its descent");
        const std::uint64_t longMetrics = h.U16(34);
        if (longMetrics == 0 || longMetrics > glyphCount_) fail(fmt::format("it has {0} horizontal metrics for {1} glyphs", longMetrics, glyphCount_));
        const View x{b_, find("hmtx"), "hmtx"};
        // The first longMetrics glyphs have an advance and a bearing, 4 bytes; the rest have only
        // a bearing, 2 bytes. With 3 long metrics and 5 glyphs that is 12 + 4 = 16 bytes.
        x.need(0, 4 * longMetrics + 2 * (glyphCount_ - longMetrics));
    }

    void glyphs() {
        const View loca{b_, find("loca"), "loca"};
        glyf_ = find("glyf");
        // There is one location more than there are glyphs, because the last one marks where the
        // last glyph ends. Five glyphs in the long format need 24 bytes.
        loca.need(0, (glyphCount_ + 1) * (locFormat_ ? 4u : 2u));
        spans_.resize(glyphCount_);
        std::uint64_t previous = 0;
        for (std::uint64_t g = 0; g <= glyphCount_; ++g) {
            const std::uint64_t at = locFormat_ ? loca.U32(4 * g) : std::uint64_t{loca.U16(2 * g)} * 2;
            if (at < previous) fail(fmt::format("glyph {0} starts before the one before it", g));
            if (at > glyf_.length) fail(fmt::format("glyph {0} lies past the end of the glyph table", g));
            // A glyph runs from its own location to the next, so its span is known one step later.
            // Two equal locations give length zero, a glyph without an outline.
            if (g > 0) spans_[g - 1] = {previous, at - previous};
            previous = at;
        }
        components_.resize(glyphCount_);
        points_.assign(glyphCount_, 0);
        // All outlines are read before any is expanded, since a composite may use a glyph with a
        // higher index whose points would not be counted yet.
        for (std::uint32_t g = 0; g < glyphCount_; ++g) outline(g);
        std::vector<int> state(glyphCount_, 0);
        for (std::uint32_t g = 0; g < glyphCount_; ++g) expanded(g, state, 0);
    }

    // One glyph's outline, read the way the rasteriser reads it.
    void outline(std::uint32_t g) {
        if (spans_[g].length == 0) return;
        // The view covers this glyph alone, so an outline that runs into the next glyph fails even
        // though those bytes exist.
        const View v{b_, {glyf_.offset + spans_[g].offset, spans_[g].length}, "glyf"};
        v.need(0, 10);
        const std::int32_t contours = v.S16(0);
        if (contours > 0) {
            std::uint32_t last = 0;
            for (std::int32_t c = 0; c < contours; ++c) {
                const std::uint32_t end = v.U16(10 + 2 * static_cast<std::uint64_t>(c));
                // The ends must rise strictly: the last one gives the point count, and it can only
                // do so if no earlier contour reaches further.
                if (c > 0 && end <= last) fail(fmt::format("the contours of glyph {0} are out of order", g));
                last = end;
            }
            const std::uint64_t n = std::uint64_t{last} + 1;
            std::uint64_t p = 10 + 2 * static_cast<std::uint64_t>(contours);
            // Skips the length field and the instructions it counts. Two contours and 6
            // instruction bytes move p from 14 to 22.
            p += 2 + v.U16(p);
            std::vector<std::uint8_t> flags;
            flags.reserve(n);
            while (flags.size() < n) {
                const std::uint8_t f = static_cast<std::uint8_t>(v.U8(p++));
                std::uint32_t repeat = 0;
                if (f & 8) repeat = v.U8(p++);
                // The repeat count is of further points, so a count of 3 gives four equal flags.
                // Repeats beyond the last point are dropped.
                for (std::uint32_t k = 0; k <= repeat && flags.size() < n; ++k) flags.push_back(f);
            }
            std::uint64_t coordinates = 0;
            for (std::uint8_t f : flags) {
                // Bit 2 means a one-byte x. Without it, bit 16 means x is unchanged and takes no
                // bytes, and otherwise x takes two. Bits 4 and 32 do the same for y, so flags of 2
                // + 32 cost one byte in all.
                coordinates += (f & 2) ? 1 : (f & 16) ? 0 : 2;
                coordinates += (f & 4) ? 1 : (f & 32) ? 0 : 2;
            }
            v.need(p, coordinates);
            // A contour that starts off the curve takes its next point as well.
            const std::uint32_t lastStart = contours > 1 ? v.U16(10 + 2 * static_cast<std::uint64_t>(contours - 2)) + 1 : 0;
            // Only the last contour matters here: the point after an earlier contour still lies
            // among the n points read.
            if (lastStart == last && !(flags[last] & 1)) fail(fmt::format("the last contour of glyph {0} is one point off the curve", g));
            // Allows two extra points for each contour on top of those stored; a single triangle
            // counts 3 + 2 = 5.
            points_[g] = n + 2 * static_cast<std::uint64_t>(contours);
        } else if (contours < 0) {
            std::uint64_t p = 10;
            bool more = true;
            // Ends even if the continue bit is set each time: a record moves p on by at least 6
            // bytes, and p must stay inside the glyph.
            while (more) {
                const std::uint32_t flags = v.U16(p), component = v.U16(p + 2);
                p += 4;
                if (!(flags & 2)) fail(fmt::format("glyph {0} places a component by points, which the rasteriser does not read", g));
                if (component >= glyphCount_) fail(fmt::format("glyph {0} uses glyph {1} of {2}", g, component, glyphCount_));
                // The two offsets are words or bytes, then comes an optional transform: one scale,
                // two scales or a 2x2 matrix, of 2, 4 or 8 bytes. Flags 1 + 2 + 8 make a record of
                // 4 + 4 + 2 = 10 bytes.
                p += (flags & 1) ? 4 : 2;
                if (flags & 8) p += 2;
                else if (flags & 0x40) p += 4;
                else if (flags & 0x80) p += 8;
                v.need(0, p);
                // Repeats are kept, so a glyph used twice has its points counted twice.
                components_[g].push_back(component);
                if (components_[g].size() > 4096) fail(fmt::format("glyph {0} has too many components", g));
                more = (flags & 0x20) != 0;
            }
        }
    }

    // Points of the glyph with its components expanded; refuses cycles, deep nesting and blow-ups.
    std::uint64_t expanded(std::uint32_t g, std::vector<int>& state, int depth) {
        if (state[g] == 2) return points_[g];
        if (state[g] == 1) fail(fmt::format("glyph {0} is made of itself", g));
        if (depth > MaxCompositeDepth) fail(fmt::format("composite glyph {0} nests more than {1} deep", g, MaxCompositeDepth));
        state[g] = 1;
        std::uint64_t total = points_[g];
        for (std::uint32_t c : components_[g]) {
            total += expanded(c, state, depth + 1);
            if (total > MaxOutlinePoints) fail(fmt::format("glyph {0} expands to more than {1} points", g, MaxOutlinePoints));
        }
        // From here points_ holds the total instead of the glyph's own points. State 2 returns it
        // as it stands, so nothing is added twice: a composite using a 5-point glyph twice gets
        // 10.
        points_[g] = total;
        state[g] = 2;
        return total;
    }

    // The Unicode map the rasteriser picks (the last Microsoft Unicode or Unicode-platform one).
    std::uint64_t characterMap() {
        const Table t = find("cmap");
        const View c{b_, t, "cmap"};
        const std::uint64_t n = c.U16(2);
        c.need(4, 8 * n);
        std::optional<std::uint64_t> chosen;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t rec = 4 + 8 * i;
            const std::uint32_t platform = c.U16(rec), encoding = c.U16(rec + 2);
            // A later match replaces an earlier one. The choice must agree with the rasteriser's,
            // or the map checked here would not be the map it reads.
            if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) chosen = c.U32(rec + 4);
        }
        if (!chosen) fail("it has no Unicode character map");
        if (*chosen >= t.length) fail("its character map lies past the end of its table");
        // This view runs to the end of the whole cmap table, and the offsets below count from the
        // start of the chosen map.
        const View m{b_, {t.offset + *chosen, t.length - *chosen}, "cmap"};
        const std::uint32_t format = m.U16(0);
        switch (format) {
            case 0: {
                const std::uint64_t bytes = m.U16(2);
                // The length field includes the 6-byte header, so 262 means 256 one-byte entries.
                if (bytes > 6) m.need(6, bytes - 6);
                break;
            }
            case 6:
                m.need(10, 2 * std::uint64_t{m.U16(8)});
                break;
            case 4: {
                // The field stores twice the number of segments.
                const std::uint64_t segments = m.U16(6) / 2;
                if (segments == 0) fail("its character map has no segments");
                // Four arrays of two-byte values follow, with two bytes of padding after the
                // first: ends, starts, deltas and range offsets. Three segments need 2 + 24 = 26
                // bytes.
                m.need(14, 2 + 8 * segments);
                for (std::uint64_t s = 0; s < segments; ++s) {
                    const std::uint32_t end = m.U16(14 + 2 * s), start = m.U16(16 + 2 * segments + 2 * s);
                    const std::uint64_t rangeAt = 16 + 6 * segments + 2 * s, range = m.U16(rangeAt);
                    // A range offset counts from its own position in the file, and zero means the
                    // glyph comes from the delta with no array to read. A segment from 65 to 90
                    // needs 26 entries, 52 bytes.
                    if (range != 0 && start <= end) m.need(rangeAt + range, 2 * (std::uint64_t{end} - start + 1));
                }
                break;
            }
            case 12:
            case 13:
                // Groups of 12 bytes start at 16. The count is a full 32-bit value, so the product
                // is formed in 64 bits.
                m.need(16, 12 * std::uint64_t{m.U32(12)});
                break;
            default:
                fail(fmt::format("its character map format {0} is not read", format));
        }
        return t.offset + *chosen;
    }

    // Checks only the first subtable, and only if its coverage field is 1; otherwise it returns
    // without looking at the pairs. Each pair takes 6 bytes from offset 18, so 100 pairs need 600.
    void kern(const View& k) const {
        k.need(0, 4);
        if (k.U16(2) < 1) return;
        k.need(0, 12);
        if (k.U16(8) != 1) return;
        k.need(18, 6 * std::uint64_t{k.U16(10)});
    }

    // The coverage index of every covered glyph is below the returned bound.
    static std::uint64_t coverage(const View& g, std::uint64_t at) {
        const std::uint32_t format = g.U16(at);
        if (format == 1) {
            const std::uint64_t count = g.U16(at + 2);
            g.need(at + 4, 2 * count);
            return count;
        }
        if (format == 2) {
            const std::uint64_t count = g.U16(at + 2);
            g.need(at + 4, 6 * count);
            std::uint64_t bound = 0;
            for (std::uint64_t r = 0; r < count; ++r) {
                const std::uint64_t rec = at + 4 + 6 * r;
                const std::uint32_t start = g.U16(rec), end = g.U16(rec + 2);
                // A range numbers its glyphs upwards from its first index. Glyphs 10 to 14 with
                // first index 3 get 3 to 7, so the bound is 8. Ranges that end before they start
                // cover nothing.
                if (end >= start) bound = std::max<std::uint64_t>(bound, g.U16(rec + 4) + std::uint64_t{end - start} + 1);
            }
            return bound;
        }
        return 0;  // not read
    }
    // Format 1 lists a two-byte class for each glyph, format 2 has six-byte ranges. Other formats
    // pass without a check.
    static void classes(const View& g, std::uint64_t at) {
        const std::uint32_t format = g.U16(at);
        if (format == 1) g.need(at + 6, 2 * std::uint64_t{g.U16(at + 4)});
        else if (format == 2) g.need(at + 4, 6 * std::uint64_t{g.U16(at + 2)});
    }

    // The pair-adjustment parts of the positioning table, which kerning reads.
    void gpos(const View& g) const {
        g.need(0, 4);
        if (g.U16(0) != 1 || g.U16(2) != 0) return;
        const std::uint64_t list = g.U16(8), lookups = g.U16(list);
        for (std::uint64_t i = 0; i < lookups; ++i) {
            // Offsets nest: a lookup counts from the list, a subtable from its lookup, and
            // coverage, pair sets and class tables from the subtable.
            const std::uint64_t lookup = list + g.U16(list + 2 + 2 * i);
            if (g.U16(lookup) != 2) continue;
            const std::uint64_t subtables = g.U16(lookup + 4);
            for (std::uint64_t s = 0; s < subtables; ++s) {
                const std::uint64_t table = lookup + g.U16(lookup + 6 + 2 * s);
                const std::uint32_t format = g.U16(table);
                const std::uint64_t covered = coverage(g, table + g.U16(table + 2));
                if (covered == 0 || (format != 1 && format != 2)) continue;
                // Goes on only when the first glyph has just an advance adjustment and the second
                // none. The sizes below rest on this: a pair is a glyph and one value, 4 bytes.
                if (g.U16(table + 4) != 4 || g.U16(table + 6) != 0) continue;
                if (format == 1) {
                    // Every covered index's pair set is looked at, even past the count of sets.
                    const std::uint64_t sets = g.U16(table + 8);
                    for (std::uint64_t c = 0; c < covered; ++c) {
                        const std::uint64_t set = table + g.U16(table + 10 + 2 * c);
                        const std::uint64_t pairs = g.U16(set);
                        if (c < sets) g.need(set + 2, 4 * pairs);
                    }
                } else {
                    classes(g, table + g.U16(table + 8));
                    classes(g, table + g.U16(table + 10));
                    // One two-byte value for each pairing of a first and a second class, so 3 by 4
                    // classes take 24 bytes.
                    g.need(table + 16, 2 * std::uint64_t{g.U16(table + 12)} * g.U16(table + 14));
                }
            }
        }
    }

    // Borrowed from the caller.
    FontBytes b_;
    std::uint64_t tables_ = 0;
    std::uint32_t locFormat_ = 0, glyphCount_ = 0;
    Table glyf_;
    // Offsets here count from the start of the glyph table, not of the file.
    std::vector<Table> spans_;
    std::vector<std::vector<std::uint32_t>> components_;
    std::vector<std::uint64_t> points_;
};

}  // namespace

// Keeps the stb_truetype types out of the header. The font info points into bytes, so that buffer
// must not be resized or replaced while info is in use.
struct FontFace::Impl {
    std::vector<std::uint8_t> bytes;
    stbtt_fontinfo info{};
};

FontFace::FontFace() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
FontFace::~FontFace() = default;

std::optional<std::string> FontFace::Problem(std::span<const std::uint8_t> bytes) {
    try {
        FontCheck(bytes).Run();
        return std::nullopt;
    } catch (const Failure& f) {
        return f.why;
    }
}

// Takes the bytes by value because it edits them and then keeps them. The font is checked before
// the pixel height, so a damaged font is reported first. On success error is empty.
std::unique_ptr<FontFace> FontFace::Open(std::vector<std::uint8_t> bytes, int pixelHeight, std::string& error) {
    error.clear();
    std::uint64_t map = 0;
    try {
        map = FontCheck(bytes).Run();
    } catch (const Failure& f) {
        error = f.why;
        return nullptr;
    }
    if (pixelHeight < 1) {
        error = fmt::format("pixel height {0}", pixelHeight);
        return nullptr;
    }
    // The rasteriser's binary search trusts the map's search fields: write
    // them from the segment count, as they should be.
    if (u16(bytes, map) == 4) {
        const std::uint32_t segments = u16(bytes, map + 6) / 2;
        std::uint32_t power = 1, log = 0;
        while (power * 2 <= segments) power *= 2, ++log;
        auto put = [&](std::uint64_t at, std::uint32_t v) {
            bytes[at] = static_cast<std::uint8_t>(v >> 8);
            bytes[at + 1] = static_cast<std::uint8_t>(v);
        };
        put(map + 8, 2 * power);
        put(map + 10, log);
        put(map + 12, 2 * segments - 2 * power);
    }
    // make_unique cannot reach the private constructor.
    std::unique_ptr<FontFace> face(new FontFace());
    // The bytes move into the face before the rasteriser starts, since it keeps a pointer to them.
    face->impl_->bytes = std::move(bytes);
    auto& info = face->impl_->info;
    if (!stbtt_InitFont(&info, face->impl_->bytes.data(), 0)) {
        error = "the rasteriser cannot read it";
        return nullptr;
    }
    face->scale_ = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixelHeight));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    face->ascent_ = static_cast<float>(ascent) * face->scale_;
    // Descent is normally negative, so subtracting it adds height. Ascent 800, descent -200 and
    // gap 100 at 20 pixels give a scale of 0.02, an ascent of 16 and a line height of 22.
    face->lineHeight_ = static_cast<float>(ascent - descent + gap) * face->scale_;
    return face;
}

int FontFace::glyphIndex(std::uint32_t codepoint) const {
    // Also keeps the cast to int below from turning a huge value negative.
    if (codepoint > 0x10FFFF) return 0;
    const int index = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(codepoint));
    // A map may name glyphs the font does not have: those are the missing glyph.
    return index > 0 && index < impl_->info.numGlyphs ? index : 0;
}

// Fills the cache on first use. The returned reference survives later insertions, because
// unordered_map does not move its elements when it grows.
const FontFace::Glyph& FontFace::GetGlyph(std::uint32_t codepoint) {
    if (auto it = glyphs_.find(codepoint); it != glyphs_.end()) return it->second;
    Glyph g;
    const int index = glyphIndex(codepoint);
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, index, &adv, &lsb);
    g.advance = static_cast<float>(adv) * scale_;
    stbtt_vertex* vertices = nullptr;
    // Glyph 0, the missing glyph, keeps its advance but gets no shape, so it stays blank.
    const int n = index > 0 ? stbtt_GetGlyphShape(&impl_->info, index, &vertices) : 0;
    if (n > 0) {
        // The picture's box comes from the outline itself, not from the box the
        // glyph claims, so no edge can fall outside the picture.
        int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = std::numeric_limits<int>::min(), y1 = x1;
        for (int i = 0; i < n; ++i) {
            const stbtt_vertex& v = vertices[i];
            x0 = std::min<int>(x0, v.x), x1 = std::max<int>(x1, v.x), y0 = std::min<int>(y0, v.y), y1 = std::max<int>(y1, v.y);
            // Control points count too: a curve stays within the hull of its end and control
            // points, though it may pass beyond its end points.
            if (v.type == STBTT_vcurve || v.type == STBTT_vcubic)
                x0 = std::min<int>(x0, v.cx), x1 = std::max<int>(x1, v.cx), y0 = std::min<int>(y0, v.cy), y1 = std::max<int>(y1, v.cy);
            if (v.type == STBTT_vcubic)
                x0 = std::min<int>(x0, v.cx1), x1 = std::max<int>(x1, v.cx1), y0 = std::min<int>(y0, v.cy1), y1 = std::max<int>(y1, v.cy1);
        }
        const int ix0 = static_cast<int>(std::floor(static_cast<float>(x0) * scale_));
        // Font y points up and picture y down, so the top row comes from -y1. With y1 710, y0 -110
        // and scale 0.02, the rows run from floor(-14.2) = -15 to ceil(2.2) = 3, a height of 18.
        const int iy0 = static_cast<int>(std::floor(static_cast<float>(-y1) * scale_));
        const int ix1 = static_cast<int>(std::ceil(static_cast<float>(x1) * scale_));
        const int iy1 = static_cast<int>(std::ceil(static_cast<float>(-y0) * scale_));
        const int w = ix1 - ix0, h = iy1 - iy0;
        // Tested before the buffer is allocated. A glyph that fails keeps zero sizes and empty
        // coverage, but still has its advance.
        if (w > 0 && h > 0 && w <= MaxGlyphSide && h <= MaxGlyphSide) {
            g.coverage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
            stbtt__bitmap bitmap{w, h, w, g.coverage.data()};
            // Curves are flattened to within 0.35 pixel. The box corner is passed as the offset so
            // the outline lands at the buffer's origin, and the 1 flips y to put the top row
            // first.
            stbtt_Rasterize(&bitmap, 0.35f, vertices, n, scale_, scale_, 0, 0, ix0, iy0, 1, nullptr);
            g.width = w;
            g.height = h;
            g.xoff = ix0;
            g.yoff = iy0;
        }
    }
    stbtt_FreeShape(&impl_->info, vertices);
    return glyphs_.emplace(codepoint, std::move(g)).first->second;
}

float FontFace::Kerning(std::uint32_t first, std::uint32_t second) {
    // With neither kerning table there is nothing to look up, so both glyph searches are skipped.
    if (!impl_->info.kern && !impl_->info.gpos) return 0;
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, glyphIndex(first), glyphIndex(second))) * scale_;
}

}  // namespace Tech::Velmo::Host
