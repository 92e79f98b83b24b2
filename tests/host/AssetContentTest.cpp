// Textures, sprites, atlases and audio clips: decoding, their bundle
// loaders, and the caps on what a bundle archive may claim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/assets/AssetBundle.h"
#include "host/audio/AudioClip.h"
#include "host/core/EngineLog.h"
#include "host/render/Sprite.h"
#include "host/render/Texture2D.h"
#include "tests/host/MediaFixtures.h"

using namespace Tech::Velmo::Host;
using velmo::test::Coord;
using velmo::test::Png;
using velmo::test::Text;
using velmo::test::Wav;
namespace fs = std::filesystem;

// The image is 5 by 3 and not square, so mixing up width and height shows at once. RawTextureData
// is tightly packed: 5 * 3 pixels of 4 bytes, with no padding per row.
TEST(Texture2DTest, DecodesPngWithItsPixelsAndFormat) {
    auto rgba = Texture2D::Decode("coords", Png(5, 3, Coord));
    EXPECT_EQ(rgba->Width(), 5);
    EXPECT_EQ(rgba->Height(), 3);
    EXPECT_EQ(rgba->Format(), TextureFormat::RGBA32);
    EXPECT_FALSE(rgba->MipChain());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(rgba->GetPixel(x, y), Coord(x, y)) << x << "," << y;
    EXPECT_EQ(rgba->RawTextureData().size(), 5u * 3u * 4u);

    // Three channels leave no room for alpha, so the 0 given here is lost and the pixel reads back
    // as 255, fully opaque.
    auto rgb = Texture2D::Decode("opaque", Png(2, 2, [](int, int) { return Color32{9, 8, 7, 0}; }, 3));
    EXPECT_EQ(rgb->Format(), TextureFormat::RGB24);
    EXPECT_EQ(rgb->GetPixel(1, 1), (Color32{9, 8, 7, 255}));
    EXPECT_EQ(rgb->RawTextureData().size(), 12u);
}

// The same edits run on three layouts because callers work in Color32 whatever the storage is.
// What differs is alpha: RGB24 reads 255 both when new and after 40 was written, while the other
// two start at 0 and keep the 40.
TEST(Texture2DTest, EditsPixelsInEachFormat) {
    for (auto format : {TextureFormat::RGBA32, TextureFormat::BGRA32, TextureFormat::RGB24}) {
        Texture2D t(4, 2, format, true);
        EXPECT_EQ(t.GetPixel(3, 1), (Color32{0, 0, 0, format == TextureFormat::RGB24 ? std::uint8_t(255) : std::uint8_t(0)}));
        t.SetPixel(3, 1, {10, 20, 30, 40});
        Color32 back = t.GetPixel(3, 1);
        EXPECT_EQ(back, (Color32{10, 20, 30, format == TextureFormat::RGB24 ? std::uint8_t(255) : std::uint8_t(40)})) << ToString(format);
        t.SetPixel(4, 0, {1, 1, 1, 1});  // outside: ignored
        // Single-pixel access forgives coordinates outside the texture: the write is dropped and
        // the read gives a default Color32. The block calls further down throw instead.
        EXPECT_EQ(t.GetPixel(-1, 0), Color32{});
        // A 4x2 texture has the levels 4x2, 2x1 and 1x1; the shorter side stops at 1 while the
        // longer one goes on halving.
        EXPECT_EQ(t.MipmapCount(), 3);
    }
    Texture2D bgra(2, 1, TextureFormat::BGRA32);
    bgra.SetPixel(0, 0, {1, 2, 3, 4});
    // GetPixel converts back to RGBA and would hide a wrong byte order, so this looks at the raw
    // bytes: red 1, green 2, blue 3 are stored as 3, 2, 1.
    EXPECT_EQ(std::vector<std::uint8_t>(bgra.RawTextureData().begin(), bgra.RawTextureData().begin() + 4),
              (std::vector<std::uint8_t>{3, 2, 1, 4}));

    Texture2D t(3, 3);
    std::vector<Color32> block = {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}};
    // The block is read row by row from its corner at (1, 1), so its second element lands on (2,
    // 1) and its third on (1, 2).
    t.SetPixels32(1, 1, 2, 2, block);
    EXPECT_EQ(t.GetPixels32(1, 1, 2, 2), block);
    EXPECT_EQ(t.GetPixel(2, 1), (Color32{2, 0, 0, 1}));
    // Starting at x 2, a width of 2 needs column 3, but the columns of a 3x3 texture end at 2.
    EXPECT_THROW(t.GetPixels32(2, 2, 2, 1), std::out_of_range);
    // The area fits here, but 2 * 2 pixels are needed and the span holds three. The length is
    // checked as well as the position.
    EXPECT_THROW(t.SetPixels32(0, 0, 2, 2, std::span(block).first(3)), std::out_of_range);
    t.Apply();
    EXPECT_EQ(t.ApplyCount(), 1u);
    t.Destroy();
    // Destroy releases the pixels at once, though the object itself can still be asked.
    EXPECT_TRUE(t.RawTextureData().empty());
}

TEST(Texture2DTest, RefusesBadSizesAndImages) {
    struct Size {
        int w, h;
        bool ok;
    };
    // A side may be 1 to 16384. The rows stand on both limits and one step beyond the upper one,
    // for width and height separately, since a check of the area alone would let 16385x1 through.
    for (auto s : std::vector<Size>{{1, 1, true}, {16384, 1, true}, {0, 4, false}, {16385, 1, false}, {1, 16385, false}, {-3, 2, false}}) {
        if (s.ok) EXPECT_NO_THROW(Texture2D(s.w, s.h)) << s.w << "x" << s.h;
        else EXPECT_THROW(Texture2D(s.w, s.h), std::invalid_argument) << s.w << "x" << s.h;
    }
    Bytes png = Png(20, 2, Coord);
    // Half of the file keeps the header intact, so the size check passes and the failure comes
    // from decoding.
    Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    // A header that claims a 20000-pixel side is refused before decoding.
    Bytes huge = png;
    // In a PNG the width is a big-endian 32-bit number at bytes 16 to 19, after the 8-byte
    // signature and the length and type of the first chunk. 0x00004E20 is 20000, above the 16384
    // limit.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x4E, huge[19] = 0x20;
    struct Bad {
        std::string what;
        Bytes data;
        int maxSide;
        std::string message;
    };
    // The cap is given by the caller: the same 20-pixel-wide image is refused under a cap of 16.
    // Each row also names a part of the message, so failing for another reason does not count.
    for (const auto& c : std::vector<Bad>{{"empty", {}, 16384, "empty image"},
                                          {"text", Text("hello"), 16384, "not a PNG or JPEG"},
                                          {"truncated", truncated, 16384, "cannot decode"},
                                          {"over the caller's cap", png, 16, "outside 1..16"},
                                          {"claims a huge side", huge, 16384, "not a PNG or JPEG"}}) {
        try {
            Texture2D::Decode("bad", c.data, c.maxSide);
            // Reached only when nothing was thrown. ADD_FAILURE records it and lets the remaining
            // rows run.
            ADD_FAILURE() << c.what << " decoded";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

namespace {

// The bundle covers the ways an image can become a sprite. "hero" is one image member with two
// entries, a texture and a sprite, plus a sidecar that shares the image's path but ends in
// .sprite.json. "coin" has no sidecar and must get defaults. atlas.png has no entry of its own; it
// is reached through the "texture" field of the atlas description.
Bytes spriteBundle() {
    return AssetBundleWriter("hud")
        .Add("hero", "Texture2D", Png(8, 4, Coord), "img/hero.png")
        .AddEntry("hero", "Sprite", "img/hero.png")
        .AddMember("img/hero.sprite.json", Text(R"({"rect": [2, 1, 4, 3], "pivot": [0, 1], "pixelsPerUnit": 32})"))
        .Add("coin", "Sprite", Png(6, 6, Coord), "img/coin.png")
        .AddMember("atlas.png", Png(16, 8, Coord))
        .Add("items", "SpriteAtlas",
             Text(R"({"texture": "atlas.png", "sprites": [{"name": "gem", "rect": [0, 0, 8, 8]}, {"name": "key", "rect": [8, 0, 8, 8], "pivot": [0.25, 0.75]}]})"),
             "items.atlas.json")
        .AddDependency("font")
        .ToBytes();
}

}  // namespace

TEST(SpriteTest, BundleImagesBecomeSpritesWithSidecarsAndAtlases) {
    auto bundle = AssetBundle::LoadFromMemory(spriteBundle());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Dependencies(), std::vector<std::string>{"font"});

    auto coin = std::dynamic_pointer_cast<Sprite>(bundle->LoadAsset("coin", "Sprite"));
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->GetRect(), (Rect{0, 0, 6, 6}));  // no sidecar: the whole image
    EXPECT_FLOAT_EQ(coin->NormalizedPivot().x, 0.5f);
    EXPECT_FLOAT_EQ(coin->PixelsPerUnit(), 100);

    auto hero = std::dynamic_pointer_cast<Sprite>(bundle->LoadAsset("hero", "Sprite"));
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->GetRect(), (Rect{2, 1, 4, 3}));
    // The sidecar's pivot is a fraction of the rect, while Pivot() is in pixels: a y of 1 on a
    // rect 3 high gives 3.
    EXPECT_FLOAT_EQ(hero->Pivot().y, 3);
    EXPECT_FLOAT_EQ(hero->PixelsPerUnit(), 32);
    // The sprite shows the bundle's own texture of that image, not a second copy.
    EXPECT_EQ(hero->Texture(), bundle->LoadAsset("hero", "Texture2D"));
    EXPECT_EQ(hero->Texture()->GetPixel(2, 1), Coord(2, 1));

    auto items = std::dynamic_pointer_cast<SpriteAtlas>(bundle->LoadAsset("items"));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->SpriteCount(), 2u);
    ASSERT_TRUE(items->GetSprite("key"));
    EXPECT_EQ(items->GetSprite("key")->GetRect(), (Rect{8, 0, 8, 8}));
    // Both sprites are cut from one shared texture; the atlas image is not decoded once per
    // sprite.
    EXPECT_EQ(items->GetSprite("key")->Texture(), items->GetSprite("gem")->Texture());
    EXPECT_EQ(items->GetSprite("lock"), nullptr);

    // Unloading one asset frees it alone; the bundle makes a new one when asked again.
    auto coinAgain = bundle->LoadAsset("coin", "Sprite");
    // A repeated load returns the object already made, so this first proves the cache before
    // Unload has to clear the coin's place in it.
    EXPECT_EQ(coinAgain, coin);
    coin->Unload();
    auto fresh = bundle->LoadAsset("coin", "Sprite");
    ASSERT_TRUE(fresh);
    // The old coin is still held here, so its address cannot be reused and a different pointer
    // really means a new object.
    EXPECT_NE(fresh, coin);
    // Passing true also destroys the assets already handed out, the atlas's sprites among them.
    // The pointers held here stay valid to ask, but what they point to reports itself destroyed.
    bundle->Unload(true);
    EXPECT_TRUE(hero->IsDestroyed());
    EXPECT_TRUE(items->GetSprites()[0]->IsDestroyed());
}

// Each case fills either the sidecar or the atlas text, and that choice decides what kind of asset
// "s" is. A bad description must leave the bundle usable and give a null asset with a logged
// error.
TEST(SpriteTest, BadDescriptionsAreLoadErrorsNamingTheAsset) {
    // 200 opening brackets that are never closed. The expected message is about depth, so the
    // parser has to stop at its nesting limit before it reaches the end of the text.
    std::string deep(200, '[');
    struct Case {
        std::string what, sidecar, atlas, message;
    };
    std::vector<Case> cases = {
        {"rect leaves the texture", R"({"rect": [0, 0, 9, 9]})", "", "leaves its 4x4 texture"},
        {"rect of three numbers", R"({"rect": [0, 0, 1]})", "", "\"rect\" must be an array"},
        {"not an object", "[1]", "", "is not a JSON object"},
        {"nested without end", deep, "", "nested deeper than"},
        {"atlas without texture", "", R"({"sprites": []})", "does not name its texture"},
        {"atlas naming a sprite twice", "", R"({"texture": "t.png", "sprites": [{"name": "a", "rect": [0,0,1,1]}, {"name": "a", "rect": [0,0,1,1]}]})", "named twice"},
        {"atlas texture missing", "", R"({"texture": "nope.png"})", "no texture in member nope.png"},
        {"atlas not json", "", "{", "parse error"},
    };
    for (const auto& c : cases) {
        // The case number comes from the element's address, so the loop variable must stay a
        // reference; a copy would make this subtraction meaningless.
        AssetBundleWriter w("bad_" + std::to_string(&c - cases.data()));
        w.AddMember("t.png", Png(4, 4, Coord));
        // A sidecar case needs a valid 4x4 image beside it, so that the description is the one
        // thing wrong. The rect of 9 by 9 then leaves that image.
        if (!c.sidecar.empty()) w.Add("s", "Sprite", Png(4, 4, Coord), "s.png").AddMember("s.sprite.json", Text(c.sidecar));
        else w.Add("s", "SpriteAtlas", Text(c.atlas), "s.atlas.json");
        auto bundle = AssetBundle::LoadFromMemory(w.ToBytes());
        ASSERT_TRUE(bundle) << c.what;
        // The capture starts after the bundle has opened and is new for each case, so a count of 1
        // belongs to this one LoadAsset call.
        ScopedEngineLogCapture log;
        EXPECT_EQ(bundle->LoadAsset("s"), nullptr) << c.what;
        EXPECT_EQ(log->Count("Cannot load asset s ("), 1u) << c.what;
        EXPECT_EQ(log->Count(c.message), 1u) << c.what << ": " << (log->Entries().empty() ? "" : log->Entries().back().Text);
    }
}

TEST(AudioClipTest, ReadsTheWavHeader) {
    struct Good {
        int channels, rate, bits;
        std::uint32_t frames;
        double length;
    };
    // Length is frames divided by rate: 22050 / 44100 is 0.5 s. The first row holds 22050 * 2 * 2
    // = 88200 bytes of samples. A clip with no frames is valid and has length 0.
    for (auto g : std::vector<Good>{{2, 44100, 16, 22050, 0.5}, {1, 8000, 8, 8000, 1.0}, {1, 48000, 24, 0, 0.0}}) {
        auto clip = AudioClip::FromWav("beep", Wav(g.channels, g.rate, g.bits, g.frames));
        EXPECT_EQ(clip->Channels(), g.channels);
        EXPECT_EQ(clip->Frequency(), g.rate);
        EXPECT_EQ(clip->Samples(), g.frames);
        EXPECT_DOUBLE_EQ(clip->Length(), g.length);
        EXPECT_EQ(clip->SampleData().size(), g.frames * static_cast<std::size_t>(g.channels * g.bits / 8));
    }
    // A clip can also be made from its numbers alone, without sample bytes; the length still
    // follows from them, 250 / 1000.
    AudioClip made("tone", 1, 1000, 250);
    EXPECT_DOUBLE_EQ(made.Length(), 0.25);
}

TEST(AudioClipTest, MalformedHeadersAreClearErrors) {
    // 100 mono frames of 16 bits are 200 bytes of samples, the "200 present" in the message
    // expected below.
    Bytes good = Wav(1, 8000, 16, 100);
    // Overwrites bytes in a fresh copy of the good file, so each case has its own defect and does
    // not inherit an earlier one.
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The first 36 bytes are the 12-byte RIFF header and the 24-byte format chunk, so the file
    // ends just before its data chunk.
    Bytes noData(good.begin(), good.begin() + 36);
    // Renames the format chunk at offset 12 to an empty data chunk, so the reader meets "data"
    // with no format known yet.
    Bytes dataFirst = patched(12, {'d', 'a', 't', 'a', 0, 0, 0, 0});
    struct Case {
        std::string what;
        Bytes data;
        std::string message;
    };
    // The offsets are those of the plain 44-byte header: format at 20, channels at 22, rate at 24,
    // block align at 32, bits at 34, data size at 40. All fields are little-endian, so F0 FF FF 3F
    // reads as 1073741808. A block align of 3 contradicts one channel of 16 bits, which needs 2.
    for (const auto& c : std::vector<Case>{
             {"short", Text("RIFF"), "shorter than a RIFF header"},
             {"no signature", patched(0, {'R', 'I', 'F', 'X'}), "no RIFF signature"},
             {"not wave", patched(8, {'A', 'V', 'I', ' '}), "not a WAVE file"},
             {"compressed", patched(20, {2, 0}), "unsupported sample format 2"},
             {"no channels", patched(22, {0, 0}), "no channels"},
             {"rate 0", patched(24, {0, 0, 0, 0}), "sample rate 0"},
             {"odd bits", patched(34, {12, 0}), "12 bits per sample"},
             {"block align", patched(32, {3, 0}), "block align 3"},
             {"data too long", patched(40, {0xF0, 0xFF, 0xFF, 0x3F}), "\"data\" chunk claims 1073741808 bytes, 200 present"},
             {"no data", noData, "no \"data\" chunk"},
             {"data first", dataFirst, "\"data\" chunk before the \"fmt \" chunk"},
         }) {
        try {
            AudioClip::FromWav("sfx", c.data);
            ADD_FAILURE() << c.what << " parsed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("malformed WAV sfx: " + c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // In a bundle the same is a load error that names the asset and bundle.
    auto bundle = AssetBundle::LoadFromMemory(AssetBundleWriter("sfx_bad").Add("boom", "AudioClip", Text("RIFF0000WAVE")).ToBytes());
    // The bundle opens although its clip is broken, because the clip is parsed when it is asked
    // for. Its 12 bytes are a complete RIFF header with no chunk after it.
    ASSERT_TRUE(bundle);
    ScopedEngineLogCapture log;
    EXPECT_EQ(bundle->LoadAsset("boom"), nullptr);
    EXPECT_EQ(log->Count("Cannot load asset boom (AudioClip) from asset bundle sfx_bad: malformed WAV boom"), 1u);
}

namespace {

// Sets the size fields of `member` in its local and central headers.
Bytes claimSize(Bytes zip, const std::string& member, std::uint32_t size) {
    // Zip fields are little-endian, so the lowest byte goes first.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8); };
    // Looks for the header signatures byte by byte instead of walking the archive. Stopping 46
    // bytes before the end keeps the fixed part of a central header, the longer of the two kinds,
    // inside the buffer.
    for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
        const bool local = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4;
        const bool central = zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2;
        // A local header has the name's length at 26, the name at 30 and the uncompressed size at
        // 22. In a central header these are at 28, 46 and 24. Both copies are changed so that they
        // agree; the compressed size keeps its true value.
        if (local && std::string(zip.begin() + static_cast<std::ptrdiff_t>(i + 30), zip.begin() + static_cast<std::ptrdiff_t>(i + 30 + u16(i + 26))) == member)
            put32(i + 22, size);
        if (central && std::string(zip.begin() + static_cast<std::ptrdiff_t>(i + 46), zip.begin() + static_cast<std::ptrdiff_t>(i + 46 + u16(i + 28))) == member)
            put32(i + 24, size);
    }
    return zip;
}

// The limits are static and would carry over into later tests. The destructor puts them back even
// when an ASSERT leaves the test early, provided the guard is made before the first SetLimits.
struct LimitsGuard {
    AssetBundleLimits saved = AssetBundle::Limits();
    ~LimitsGuard() { AssetBundle::SetLimits(saved); }
};

}  // namespace

TEST(AssetBundleLimitsTest, ClaimedSizesAreCheckedBeforeAnythingIsRead) {
    LimitsGuard guard;
    Bytes small = AssetBundleWriter("liar").Add("a", "TextAsset", Text("hello")).ToBytes();
    struct Case {
        std::string what;
        Bytes data;
        std::string message;
    };
    // 0x3FFFFFF0 is 1073741808, over both the 4 MiB index limit and the 512 MiB member limit. The
    // third claim, 10 MiB, is within the member limit, so what refuses it is the comparison with
    // the few bytes actually stored.
    for (const auto& c : std::vector<Case>{
             {"huge index", claimSize(small, "velmo_bundle.json", 0x3FFFFFF0), "member velmo_bundle.json claims 1073741808 bytes, over the limit of 4194304 for the index"},
             {"huge entry", claimSize(small, "a", 0x3FFFFFF0), "member a claims 1073741808 bytes, over the limit of 536870912 per member"},
             {"entry over what its bytes hold", claimSize(small, "a", 10u << 20), "member a claims 10485760 bytes from"},
         }) {
        ScopedEngineLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.data), nullptr) << c.what;
        EXPECT_EQ(log->Count("Asset bundle memory: " + c.message), 1u) << c.what << ": "
                                                                      << (log->Entries().empty() ? "" : log->Entries().back().Text);
    }

    // The limits are settable, and a file-backed bundle is named by its path.
    auto dir = fs::temp_directory_path() / ("velmo_limits_" + std::to_string(::getpid()));
    Bytes big(300, 'x');
    AssetBundleWriter("big").Add("blob", "TextAsset", big).Add("blob2", "TextAsset", big).WriteFile(dir / "big");
    // The second number is the limit per member and the third the limit per bundle. Each blob has
    // 300 bytes, over 200, while the two together stay far below 1 MiB, so the member limit is the
    // one that answers.
    AssetBundle::SetLimits({4096, 200, 1 << 20});
    {
        ScopedEngineLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromFile(dir / "big"), nullptr);
        EXPECT_EQ(log->Count("Asset bundle " + (dir / "big").string() + ": member blob claims 300 bytes, over the limit of 200 per member"), 1u);
    }
    // Now 300 passes the member limit of 1000, but the two blobs claim 600 together, over the 500
    // allowed for the bundle.
    AssetBundle::SetLimits({4096, 1000, 500});
    {
        ScopedEngineLogCapture log;
        EXPECT_EQ(AssetBundle::LoadFromFile(dir / "big"), nullptr);
        EXPECT_EQ(log->Count("claim more than the limit of 500 bytes per bundle"), 1u);
    }
    fs::remove_all(dir);
}

TEST(AssetBundleLimitsTest, LargeEntriesStreamInWhole) {
    Bytes large(3u << 20);
    // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks alike. Adding i /
    // 4096 shifts each block by one from its neighbour, so blocks that were swapped or read twice
    // show up in the comparison.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    auto bundle = AssetBundle::LoadFromMemory(AssetBundleWriter("large").Add("blob", "TextAsset", large).ToBytes());
    ASSERT_TRUE(bundle);
    auto read = bundle->ReadEntry("blob");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, large);
}
