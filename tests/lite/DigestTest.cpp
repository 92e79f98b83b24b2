// The one streaming digest (velmo_lite/Utils/Digest.h).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "velmo_lite/Utils/Digest.h"

using Tech::Velmo::Utils::Digest;

namespace {
std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

TEST(DigestTest, PiecesGiveTheDigestOfTheWhole) {
    struct Case {
        Digest::Kind kind;
        std::string text, hex;
    };
    const Case cases[] = {
        {Digest::Kind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Digest::Kind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Kind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Digest::Kind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Digest::HexOf(c.kind, AsBytes(c.text)), c.hex) << c.text;
        Digest pieces(c.kind);
        for (char ch : c.text) pieces.Update(AsBytes(std::string_view(&ch, 1)));
        EXPECT_EQ(pieces.FinalHex(), c.hex) << c.text;
    }
}

TEST(DigestTest, AStreamIsReadToItsEndAndEveryBufferIsTapped) {
    // Larger than the read buffer, so the stream is read in several pieces.
    const std::string text(3 * (1 << 20) + 17, 'v');
    std::istringstream in(text);
    std::size_t tapped = 0, pieces = 0;
    Digest sha(Digest::Kind::Sha256);
    ASSERT_TRUE(sha.UpdateFrom(in, [&](std::span<const std::uint8_t> piece) {
        tapped += piece.size();
        ++pieces;
    }));
    EXPECT_EQ(tapped, text.size());
    EXPECT_EQ(pieces, 4u);
    EXPECT_EQ(sha.FinalHex(), Digest::HexOf(Digest::Kind::Sha256, AsBytes(text)));
}
