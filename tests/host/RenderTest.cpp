// The software renderer, render targets, copies and PNG encoding, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/render/Graphics.h"
#include "host/render/Image.h"
#include "host/render/ImageConversion.h"
#include "host/scene/RectTransform.h"
#include "host/render/SoftwareRenderer.h"
#include "host/scene/SortingLayers.h"
#include "host/render/SpriteRenderer.h"
#include "host/render/Text.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// Options that set only the screen size and leave the rest at their defaults.
ApplicationOptions screen(int w, int h) {
    ApplicationOptions o;
    o.ScreenWidth = w;
    o.ScreenHeight = h;
    return o;
}

// Adds a main camera at z = -10 with an opaque black background, so a sprite at z = 0 is 10 units
// away and pixels that nothing covers read as (0, 0, 0, 255). The tag lets tests reach it through
// Camera::Main().
std::shared_ptr<Camera> camera(bool ortho) {
    auto node = SceneNode::Create("Camera");
    node->SetTag(Camera::MainCameraTag);
    node->SetLocalPosition({0, 0, -10});
    auto cam = node->AddComponent<Camera>();
    cam->SetOrthographic(ortho);
    cam->SetBackgroundColor({0, 0, 0, 1});
    return cam;
}

// A square sprite of one colour with its pivot in the middle. Its world size is size / ppu: the
// defaults give 64 / 64 = 1 unit, and a ppu of 1 gives 64 units.
std::shared_ptr<Sprite> solid(Color32 c, int size = 64, float ppu = 64) {
    auto tex = Texture2D::Create(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) tex->SetPixel(x, y, c);
    return Sprite::Create("solid", tex, {0.5f, 0.5f}, ppu);
}

// Returns the renderer rather than the node; tests reach the node through r->Node().
std::shared_ptr<SpriteRenderer> spriteAt(std::shared_ptr<Sprite> sprite, Vector3 pos) {
    auto node = SceneNode::Create("Sprite");
    node->SetLocalPosition(pos);
    auto r = node->AddComponent<SpriteRenderer>();
    r->SetSprite(std::move(sprite));
    return r;
}

// The columns [x0, x1) and rows [y0, y1) (top first) holding this colour in a row/column through the centre.
struct Extent {
    // -1 means that the colour was not met on that line.
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
};
// Scans only the middle row and the middle column, so it measures shapes that cross the centre. It
// keeps the first and last match and does not notice gaps: red in columns 604 to 675 gives x0 =
// 604 and x1 = 676.
Extent extentOf(const RenderTexture& t, Color32 c) {
    Extent e;
    const int cy = t.Height() / 2, cx = t.Width() / 2;
    for (int x = 0; x < t.Width(); ++x)
        if (t.GetPixel(x, cy) == c) {
            if (e.x0 < 0) e.x0 = x;
            e.x1 = x + 1;
        }
    for (int y = 0; y < t.Height(); ++y)
        if (t.GetPixel(cx, y) == c) {
            if (e.y0 < 0) e.y0 = y;
            e.y1 = y + 1;
        }
    return e;
}

constexpr Color32 Red{255, 0, 0, 255};
constexpr Color32 Blue{0, 0, 255, 255};

}  // namespace

TEST(SoftwareRenderer, SpriteCoversTheProjectedRectangleUnderBothCameras) {
    velmo::test::HostApp host(screen(1280, 720));
    auto cam = camera(true);
    spriteAt(solid(Red), {0, 0, 0});
    // Orthographic size 5: 72 pixels per unit, so the one-unit sprite is 72 pixels around the centre.
    auto pic = SoftwareRenderer::RenderScreen();
    Extent e = extentOf(*pic, Red);
    EXPECT_EQ(e.x0, 640 - 36);
    EXPECT_EQ(e.x1, 640 + 36);
    EXPECT_EQ(e.y0, 360 - 36);
    EXPECT_EQ(e.y1, 360 + 36);
    // Far from the sprite, only the camera's background may show.
    EXPECT_EQ(pic->GetPixel(10, 10), (Color32{0, 0, 0, 255}));

    // Perspective, 60 degrees, 10 units away: 360 / (10 tan 30) = 62.35 pixels per unit.
    cam->SetOrthographic(false);
    pic = SoftwareRenderer::RenderScreen();
    e = extentOf(*pic, Red);
    // Half the sprite's width on screen: 0.5 x 62.35 = 31.18 pixels. The edges fall at about 608.8
    // and 671.2, between whole pixels, hence the tolerance of one.
    const double half = 0.5 * 360.0 / (10.0 * std::tan(std::numbers::pi / 6));
    EXPECT_NEAR(e.x0, 640 - half, 1.0);
    EXPECT_NEAR(e.x1, 640 + half, 1.0);
    EXPECT_NEAR(e.y0, 360 - half, 1.0);
    EXPECT_NEAR(e.y1, 360 + half, 1.0);
}

// The module author's guide's camera: centred on the screen, orthographic,
// half the screen's height tall, so one world unit is one screen pixel and a
// sprite at one pixel per unit is drawn at its size where its node is.
TEST(SoftwareRenderer, APixelForPixelCameraDrawsSpritesWhereTheirNodesAre) {
    velmo::test::HostApp host(screen(1280, 720));
    auto cameraNode = SceneNode::Create("MainCamera");
    cameraNode->SetTag(Camera::MainCameraTag);
    // With the camera at (640, 360), world (0, 0) lies in the bottom left corner of the screen.
    cameraNode->SetPosition({1280 / 2.0f, 720 / 2.0f, -10});
    auto cam = cameraNode->AddComponent<Camera>();
    cam->SetOrthographic(true);
    // The orthographic size is half the height of the view, so 360 shows 720 units on 720 rows.
    cam->SetOrthographicSize(720 / 2.0f);
    cam->SetBackgroundColor({0, 0, 0, 1});
    // At one pixel per unit the 64-pixel sprite reaches 32 units to each side of its node.
    auto sprite = spriteAt(solid(Red, 64, 1), {200, 140, 0});
    auto pic = SoftwareRenderer::RenderScreen();
    // Screen x 168 to 232, y 108 to 172 from the bottom: rows 548 to 612 from the top.
    const struct {
        int x, y;
        bool red;
    } probes[] = {{168, 548, true}, {231, 611, true}, {200, 580, true}, {167, 580, false}, {232, 580, false}, {200, 547, false}, {200, 612, false}};
    // The probes sit in pairs on both sides of an edge, such as column 168 inside and 167 outside,
    // so a shift by a single pixel fails.
    for (const auto& p : probes) EXPECT_EQ(pic->GetPixel(p.x, p.y) == Red, p.red) << p.x << "," << p.y;
    // The z of 10 is the distance from the camera at z = -10 to the sprite's plane at z = 0.
    EXPECT_EQ(Camera::Main()->ScreenToWorldPoint({200, 140, 10}).x, 200);
    EXPECT_EQ(Camera::Main()->ScreenToWorldPoint({200, 140, 10}).y, 140);
}

TEST(SoftwareRenderer, OrderIsSortingLayerThenOrderThenDistance) {
    velmo::test::HostApp host(screen(200, 200));
    // The layer list is shared by the whole process. It is reset here and again at the end, so
    // "Front" does not reach other tests.
    SortingLayers::Reset();
    SortingLayers::Add("Front", 10);
    camera(true);
    auto front = spriteAt(solid(Red), {0, 0, 5});   // farther away, but on the front layer
    front->SetSortingLayerName("Front");
    auto back = spriteAt(solid(Blue), {0, 0, 0});
    auto pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(100, 100), Red);

    front->SetSortingLayerName("Default");
    pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(100, 100), Blue) << "same layer and order: the nearer one is drawn last";

    // Both are on the Default layer now, so the higher order has to outweigh the greater distance.
    front->SetSortingOrder(1);
    pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(100, 100), Red);

    // A layer outside the culling mask is not drawn.
    front->Node()->SetLayer(3);
    // Clears bit 3 and keeps the others, so the blue sprite on its unchanged layer stays visible.
    Camera::Main()->SetCullingMask(~(1 << 3));
    pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(100, 100), Blue);
    SortingLayers::Reset();
}

TEST(SoftwareRenderer, HalfTransparentSpritesBlendAndFlipsMirror) {
    velmo::test::HostApp host(screen(200, 200));
    camera(true);
    // Farther away than b, so it is drawn first and b is blended over it.
    auto a = spriteAt(solid(Red), {0, 0, 1});
    a->SetColor({1, 1, 1, 0.5f});
    auto b = spriteAt(solid(Blue), {0, 0, 0});
    b->SetColor({1, 1, 1, 0.5f});
    auto pic = SoftwareRenderer::RenderScreen();
    // Black, then red at half, then blue at half.
    const Color32 got = pic->GetPixel(100, 100);
    // Red covers half the black and gives about 128, then blue covers half of that: red falls to
    // 64 and blue reaches 128. Drawn the other way round, the two values would swap.
    EXPECT_NEAR(got.r, 64, 1);
    EXPECT_EQ(got.g, 0);
    EXPECT_NEAR(got.b, 128, 1);

    // A texture whose left half is red and right half blue, flipped in x.
    auto tex = Texture2D::Create(2, 1);
    tex->SetPixel(0, 0, Red);
    tex->SetPixel(1, 0, Blue);
    // Takes the red sprite out of the picture, so only b is measured from here on.
    a->Node()->SetActive(false);
    b->SetColor({1, 1, 1, 1});
    // At one pixel per unit the texture is 2 units wide. The 200 rows show 10 units, or 20 pixels
    // per unit, so the sprite spans columns 80 to 120 and the probes at 90 and 110 fall in its
    // left and right halves.
    b->SetSprite(Sprite::Create("lr", tex, {0.5f, 0.5f}, 1));
    pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(90, 100), Red);
    EXPECT_EQ(pic->GetPixel(110, 100), Blue);
    b->SetFlipX(true);
    pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(90, 100), Blue);
    EXPECT_EQ(pic->GetPixel(110, 100), Red);
}

TEST(SoftwareRenderer, OverlayImagesAndTextStayInsideTheirRectangles) {
    velmo::test::HostApp host(screen(400, 300));
    auto canvasNode = SceneNode::Create("Canvas");
    canvasNode->AddComponent<RectTransform>();
    canvasNode->AddComponent<Canvas>();

    auto panel = SceneNode::Create("Panel", canvasNode.get());
    auto pr = panel->AddComponent<RectTransform>();
    pr->SetSizeDelta({100, 50});
    pr->SetAnchoredPosition({0, 0});
    auto img = panel->AddComponent<Image>();
    img->SetColor({0, 1, 0, 1});

    auto label = SceneNode::Create("Label", canvasNode.get());
    auto lr = label->AddComponent<RectTransform>();
    lr->SetSizeDelta({200, 40});
    // Positive y moves the label up: its centre goes from row 150 to row 50.
    lr->SetAnchoredPosition({0, 100});
    std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
    // A missing font file leaves the buffer empty, so the test stops here with a clear reason
    // instead of failing later on missing pixels.
    ASSERT_FALSE(bytes.empty()) << "the test needs the DejaVu fonts (fonts-dejavu-core)";
    auto text = label->AddComponent<Text>();
    text->SetFont(std::make_shared<Asset>("DejaVuSans", "Font", bytes));
    text->SetText("Velmo");
    text->SetFontSize(32);
    text->SetAlignment(TextAlignment::Center);
    text->SetColor({1, 1, 1, 1});

    auto pic = SoftwareRenderer::RenderScreen();
    // The panel: 100 x 50 around the screen's centre (200, 150).
    EXPECT_EQ(pic->GetPixel(200, 150), (Color32{0, 255, 0, 255}));
    // The panel covers columns 150 to 249 and rows 125 to 174, so this is just inside its corner,
    // while the next two probes are just outside its left and top edges.
    EXPECT_EQ(pic->GetPixel(151, 126), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(pic->GetPixel(149, 150), (Color32{0, 0, 0, 255}));
    EXPECT_EQ(pic->GetPixel(200, 124), (Color32{0, 0, 0, 255}));
    // The label: rows 30..70 (top first), columns 100..300; something is written and nothing leaks out.
    int inside = 0, outside = 0;
    // Stops at row 120, before the panel begins at 125, so every pixel found here that is not
    // black belongs to the text.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 400; ++x) {
            const Color32 c = pic->GetPixel(x, y);
            if (c.r == 0 && c.g == 0 && c.b == 0) continue;
            (x >= 100 && x < 300 && y >= 30 && y < 70 ? inside : outside)++;
        }
    // A loose lower bound: it proves that glyphs were drawn without fixing their exact shape.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);

    // Canvas-renderer alpha fades the element.
    panel->AddComponent<CanvasRenderer>()->SetAlpha(0.5f);
    pic = SoftwareRenderer::RenderScreen();
    // Green at half strength over black: 255 x 0.5 is about 128.
    EXPECT_NEAR(pic->GetPixel(200, 150).g, 128, 1);
    Canvas::SetScreenSize({400, 300});
}

TEST(SoftwareRenderer, BadFontsDrawNothingAndSayWhy) {
    velmo::test::HostApp host(screen(100, 100));
    auto canvasNode = SceneNode::Create("Canvas");
    canvasNode->AddComponent<RectTransform>();
    canvasNode->AddComponent<Canvas>();
    auto label = SceneNode::Create("Label", canvasNode.get());
    // The label fills the whole screen, so any glyph or stray pixels it drew would have a place to
    // show.
    label->AddComponent<RectTransform>()->SetSizeDelta({100, 100});
    auto text = label->AddComponent<Text>();
    text->SetText("x");
    // A table directory that points far outside the bytes.
    Bytes bad = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 'g', 'l', 'y', 'f', 0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 16};
    text->SetFont(std::make_shared<Asset>("Broken", "Font", bad));
    auto pic = SoftwareRenderer::RenderScreen();
    EXPECT_EQ(pic->GetPixel(50, 50), (Color32{0, 0, 0, 255}));
    // The message uses the asset's name, and rendering must carry on without the text.
    EXPECT_EQ(host.engineLog->Count("Font Broken is not a TrueType or OpenType font"), 1u);
}

// A text without a font draws nothing; it says so once, however often it is drawn.
TEST(SoftwareRenderer, TextsWithoutAFontWarnOnceEach) {
    velmo::test::HostApp host(screen(100, 100));
    auto canvasNode = SceneNode::Create("Canvas");
    canvasNode->AddComponent<RectTransform>();
    canvasNode->AddComponent<Canvas>();
    // Two texts, to show that the warning is remembered for each text and not once for all of
    // them.
    for (const char* name : {"Title", "Score"}) {
        auto label = SceneNode::Create(name, canvasNode.get());
        label->AddComponent<RectTransform>()->SetSizeDelta({100, 100});
        label->AddComponent<Text>()->SetText("x");
    }
    for (int frame = 0; frame < 3; ++frame) SoftwareRenderer::RenderScreen();
    EXPECT_EQ(host.engineLog->Count("Text on Title has no font"), 1u);
    EXPECT_EQ(host.engineLog->Count("Text on Score has no font"), 1u);
}

TEST(RenderTargets, PoolSizesAndTheActiveTarget) {
    // The pool is shared by the whole process, so it is emptied before its size is checked.
    RenderTexture::ClearPool();
    auto a = RenderTexture::GetTemporary(8, 4, 24);
    // Filled so that the reuse below can show that the old contents are gone.
    a->Clear(Red);
    RenderTexture::SetActive(a);
    RenderTexture::ReleaseTemporary(a);
    RenderTexture::ReleaseTemporary(a);  // twice is once
    EXPECT_EQ(RenderTexture::PooledCount(), 1u);
    EXPECT_EQ(RenderTexture::Active(), nullptr) << "a released target is no longer active";
    auto b = RenderTexture::GetTemporary(8, 4, 24);
    // Reuse needs a matching request: width, height and depth are the same as in the first call.
    EXPECT_EQ(a, b) << "the pooled target is reused";
    EXPECT_EQ(b->GetPixel(0, 0), Color32{}) << "and comes back cleared";
    // Handing the target out takes it from the pool, so it cannot be given to two users.
    EXPECT_EQ(RenderTexture::PooledCount(), 0u);

    // Each triple is width, height and depth. The cases are an empty width, one pixel over 16384
    // in either direction, and a depth value that is not supported.
    for (auto [w, h, d] : {std::tuple{0, 4, 0}, {16385, 1, 0}, {1, 16385, 0}, {4, 4, 8}})
        EXPECT_THROW(RenderTexture::GetTemporary(w, h, d), std::invalid_argument) << w << "x" << h << " depth " << d;
}

TEST(RenderTargets, BilinearBlitMatchesAReferenceWithinOneLevel) {
    // A 4x4 checkerboard of 0 and 255 scaled to 10x10.
    auto board = Texture2D::Create(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t v = (x + y) % 2 ? 255 : 0;
            board->SetPixel(x, y, {v, v, v, 255});
        }
    auto target = RenderTexture::GetTemporary(10, 10);
    Graphics::Blit(*board, target);
    // Computes the expected value in doubles, apart from the code under test. Pixel centres are
    // mapped with 4 / 10 = 0.4: x = 4 gives 4.5 x 0.4 - 0.5 = 1.3, so texels 1 and 2 count 0.7 and
    // 0.3.
    auto ref = [&](int x, int y) {
        // Clamping repeats the border texels. At the last pixels fx is 3, and texel x0 + 1 = 4
        // would lie outside the board.
        auto at = [&](int i, int j) { return static_cast<double>(board->GetPixel(std::clamp(i, 0, 3), std::clamp(j, 0, 3)).r); };
        const double fx = std::clamp((x + 0.5) * 0.4 - 0.5, 0.0, 3.0), fy = std::clamp((y + 0.5) * 0.4 - 0.5, 0.0, 3.0);
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const double tx = fx - x0, ty = fy - y0;
        const double top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx, bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
        return top * (1 - ty) + bottom * ty;
    };
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_NEAR(target->GetPixel(x, y).r, ref(x, y), 1.0) << x << "," << y;
    RenderTexture::ReleaseTemporary(target);
}

TEST(RenderTargets, ReadPixelsAndPngRoundTrip) {
    auto target = RenderTexture::GetTemporary(3, 2);
    target->Clear(Blue);
    // ReadPixels takes no source argument: it reads the active target, so this must come first.
    RenderTexture::SetActive(target);
    auto tex = Texture2D::Create(3, 2, TextureFormat::RGB24);
    ASSERT_TRUE(ReadPixels(*tex, {0, 0, 3, 2}, 0, 0));
    // RGB24 stores no alpha, so an opaque colour is needed for the comparison to hold.
    EXPECT_EQ(tex->GetPixel(2, 1), Blue);
    // Deactivated before the release, so no later code finds a pooled target active.
    RenderTexture::SetActive(nullptr);
    RenderTexture::ReleaseTemporary(target);

    // One differing corner pixel reveals an image that comes back flipped or mirrored, which a
    // plain blue one would hide.
    tex->SetPixel(0, 0, Red);
    auto png = ImageConversion::EncodeToPNG(*tex);
    ASSERT_GT(png.size(), 8u);
    // A PNG starts with the byte 0x89 followed by the letters PNG.
    EXPECT_EQ(png[1], 'P');
    // Created with another size on purpose: loading has to resize it to 3 x 2.
    auto back = Texture2D::Create(2, 2);
    ASSERT_TRUE(ImageConversion::LoadImage(*back, png));
    EXPECT_EQ(back->Width(), 3);
    EXPECT_EQ(back->Height(), 2);
    EXPECT_EQ(back->GetPixel(0, 0), Red);
    EXPECT_EQ(back->GetPixel(1, 1), Blue);

    std::string error;
    const std::uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(ImageConversion::LoadImage(*back, junk, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(back->Width(), 3) << "a failed load leaves the texture as it was";
}

namespace {

// The CRC-32 that PNG uses, worked out bit by bit without a table. It is kept apart from the
// encoder so that a mistake there is not repeated in the check.
std::uint32_t crc32Of(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores its numbers highest byte first: 00 00 00 0D is 13. The bytes are widened to 32
// unsigned bits before the shift, because an int would overflow at 24.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The chunk types in order, after checking that every chunk's CRC is right
// (the decoder in use does not check them).
std::vector<std::string> checkedChunks(const std::vector<std::uint8_t>& png) {
    std::vector<std::string> types;
    // The chunks begin after the 8-byte signature.
    std::size_t at = 8;
    // A chunk has at least 12 bytes: length, type and CRC of 4 each.
    while (at + 12 <= png.size()) {
        const std::size_t len = be32(&png[at]);
        // A length that runs past the end stops the walk before anything is read there. The
        // position then differs from the file size and fails the check after the loop.
        if (at + 12 + len > png.size()) break;
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the size len + 4.
        EXPECT_EQ(be32(&png[at + 8 + len]), crc32Of(&png[at + 4], len + 4)) << types.back();
        at += 12 + len;
    }
    // Also catches leftover bytes after the last chunk.
    EXPECT_EQ(at, png.size());
    return types;
}

}  // namespace

// Every pixel format, odd sizes and noisy pixels (alpha included): the PNG
// is well formed and decodes to exactly the bytes encoded.
TEST(RenderTargets, PngEncodingDecodesToTheSameBytes) {
    struct Case {
        TextureFormat format;
        int width, height;
    };
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::uint32_t seed = 99;
    for (const Case& c : {Case{TextureFormat::RGBA32, 37, 23}, Case{TextureFormat::RGB24, 41, 3},
                          Case{TextureFormat::BGRA32, 1, 1}, Case{TextureFormat::RGBA32, 300, 200}}) {
        auto tex = Texture2D::Create(c.width, c.height, c.format);
        // A view of the texture's own memory: what is written through it below is what gets
        // encoded.
        auto raw = tex->RawTextureData();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A linear congruential generator that wraps at 32 bits. The pixels use its top 8
            // bits, because the low bits of such a generator repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            // Runs of equal bytes beside noise, so both the filter and the matcher are exercised.
            raw[i] = static_cast<std::uint8_t>((i / 64) % 3 == 0 ? (i % 7) : (seed >> 24));
        }
        const auto png = ImageConversion::EncodeToPNG(*tex);
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(checkedChunks(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        auto back = Texture2D::Decode("back", png);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->Width(), c.width);
        ASSERT_EQ(back->Height(), c.height);
        // A copy, so swapping channels for the comparison does not alter the texture.
        std::vector<std::uint8_t> expected(raw.begin(), raw.end());
        if (c.format == TextureFormat::BGRA32)
            for (std::size_t i = 0; i + 3 < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
        const auto got = back->RawTextureData();
        // Comparing raw bytes also checks the layout: RGB24 must come back with three bytes per
        // pixel, and BGRA32 in RGBA order. The 300 x 200 case holds 240000 bytes, well beyond the
        // 32 KB window of deflate.
        EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), expected) << c.width << "x" << c.height;
    }
    // A render target (the screenshot path).
    RenderTexture target(64, 48);
    auto px = target.Pixels();
    // A row has 64 x 4 = 256 bytes, so i * 31 alone would repeat the same values in every row.
    // Adding i / 256, the row number, makes neighbouring rows differ and shows up swapped rows.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    const auto png = ImageConversion::EncodeToPNG(target);
    EXPECT_EQ(checkedChunks(png).size(), 3u);
    auto back = Texture2D::Decode("target", png);
    ASSERT_NE(back, nullptr);
    const auto got = back->RawTextureData();
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), std::vector<std::uint8_t>(px.begin(), px.end()));
}

// The one-texel-per-pixel path and the general mapping draw the same pixels.
TEST(SoftwareRenderer, UnscaledSpritesMatchTheGeneralPath) {
    // The camera has its default size of 5 here, so 720 rows show 10 units.
    velmo::test::HostApp host(screen(1280, 720));
    camera(true);
    // 72 pixels per unit on screen and 72 per unit in the sprite: one texel per pixel.
    auto tex = Texture2D::Create(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tex->SetPixel(x, y, {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 90, static_cast<std::uint8_t>(60 + x * 20)});
    // Lies behind the textured sprite, so the texture's varying alpha has a colour to blend with.
    auto back = spriteAt(solid(Blue), {0, 0, 1});
    auto r = spriteAt(Sprite::Create("t", tex, {0.5f, 0.5f}, 72), {0, 0, 0});
    // A tint with its own alpha makes both paths multiply colours as well as copy them.
    r->SetColor({1, 0.5f, 1, 0.8f});
    for (bool flipY : {false, true}) {
        r->SetFlipY(flipY);
        // The previous pass left the scale at 1.00001, which would send this picture through the
        // general path too.
        r->Node()->SetLocalScale({1, 1, 1});
        auto fast = SoftwareRenderer::RenderScreen();
        std::vector<Color32> a;
        // The 8 x 8 sprite is centred on (640, 360), so it covers columns 636 to 643 and rows 356
        // to 363.
        for (int y = 356; y < 364; ++y)
            for (int x = 636; x < 644; ++x) a.push_back(fast->GetPixel(x, y));
        // Over 8 pixels this adds less than 0.0001 pixel, too little to change which texel a pixel
        // shows, but the scale is no longer exactly one.
        r->Node()->SetLocalScale({1.00001f, 1.00001f, 1});  // the general path, same pixels
        auto general = SoftwareRenderer::RenderScreen();
        std::size_t i = 0;
        for (int y = 356; y < 364; ++y)
            for (int x = 636; x < 644; ++x, ++i) {
                const Color32 g = general->GetPixel(x, y);
                // The two paths may round differently, so one level of difference is allowed.
                EXPECT_NEAR(a[i].r, g.r, 1) << x << "," << y;
                EXPECT_NEAR(a[i].g, g.g, 1) << x << "," << y;
                EXPECT_NEAR(a[i].b, g.b, 1) << x << "," << y;
            }
        // Guards against an empty success: if neither path drew the sprite, both pictures would
        // show plain blue and agree.
        EXPECT_NE(fast->GetPixel(640, 360), (Color32{0, 0, 255, 255})) << "the sprite is drawn over the blue one";
    }
}
