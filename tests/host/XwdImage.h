/*
 * Turns the raw bytes of a window dump into tightly packed 8-bit RGBA pixels. Parse checks the
 * header, the format, the size and the total length before it touches a pixel, then cuts each
 * channel out with the masks the header gives. A refused dump comes back with error set and the
 * other members at their empty defaults, so callers look at error first.
 */
#pragma once
// Reads what `xwd` writes (X Window Dump, version 7, ZPixmap of 24 or 32
// bits per pixel) into RGBA rows top first, for comparing a window with a
// picture. Anything else is refused with the reason.

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::test {

struct XwdImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;

    static XwdImage Parse(const std::vector<std::uint8_t>& file) {
        XwdImage img;
        // Reads the i-th big-endian 32-bit header word without a bounds check, so the size test
        // has to come first. The highest word used is 19, which ends at byte 80.
        auto field = [&](std::size_t i) -> std::uint32_t {
            const std::size_t at = i * 4;
            return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
        };
        if (file.size() < 100) return img.fail("shorter than an XWD header");
        const std::uint32_t headerSize = field(0), version = field(1), format = field(2), w = field(4), h = field(5), byteOrder = field(7),
                            bpp = field(11), stride = field(12), red = field(14), green = field(15), blue = field(16), colours = field(19);
        if (version != 7 || format != 2) return img.fail("not a version 7 ZPixmap dump");
        if (bpp != 32 && bpp != 24) return img.fail(std::to_string(bpp) + " bits per pixel");
        // The limit on w keeps w * 4 from overflowing; a stride wider than the row is allowed as
        // padding.
        if (w < 1 || h < 1 || w > 16384 || h > 16384 || stride < w * (bpp / 8)) return img.fail("bad size");
        // Pixels follow the header and 12 bytes per colour entry: 100 + 256 * 12 = 3172. The
        // 64-bit sums keep large header values from wrapping past the length check.
        const std::uint64_t data = std::uint64_t{headerSize} + std::uint64_t{colours} * 12;
        if (data + std::uint64_t{stride} * h > file.size()) return img.fail("truncated");
        // Counts the zero bits below a mask: 0xFF0000 gives 16. The test for a zero mask is what
        // ends the loop there.
        auto shiftOf = [](std::uint32_t mask) {
            int s = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++s;
            }
            return s;
        };
        img.width = static_cast<int>(w);
        img.height = static_cast<int>(h);
        img.rgba.resize(std::size_t{w} * h * 4);
        const int bytes = static_cast<int>(bpp / 8);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = file.data() + data + std::uint64_t{y} * stride + std::uint64_t{x} * bytes;
                std::uint32_t v = 0;
                // Order 0 means the lowest byte comes first; otherwise the last byte of the pixel
                // is the lowest.
                for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[byteOrder == 0 ? i : bytes - 1 - i]} << (8 * i);
                std::uint8_t* o = img.rgba.data() + (std::size_t{y} * w + x) * 4;
                o[0] = static_cast<std::uint8_t>((v & red) >> shiftOf(red));
                o[1] = static_cast<std::uint8_t>((v & green) >> shiftOf(green));
                o[2] = static_cast<std::uint8_t>((v & blue) >> shiftOf(blue));
                o[3] = 255;
            }
        return img;
    }

private:
    XwdImage& fail(std::string why) {
        error = std::move(why);
        return *this;
    }
};

}  // namespace velmo::test
