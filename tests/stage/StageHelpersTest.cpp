// UI, image, key and JSON helpers, and the scene-node lookups with their logged failures.
#include <gtest/gtest.h>

#include <cmath>

#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/input/EventSystem.h"
#include "host/render/Image.h"
#include "host/render/ImageConversion.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "host/render/SpriteRenderer.h"
#include "tests/host/HostFixture.h"
#include "tests/lite/LogCapture.h"
#include "velmo_stage/UIExtension.h"
#include "velmo_stage/Utils/ImageUtils.h"
#include "velmo_stage/Utils/JsonUtils.h"
#include "velmo_stage/Utils/KeyUtils.h"
#include "velmo_stage/Utils/StageUtils.h"
#include "velmo_stage/Utils/UIUtils.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Host;
using Stage::Utils::ImageUtils;
using Stage::Utils::KeyUtils;
using Stage::Utils::StageUtils;
using Stage::Utils::UIUtils;

namespace {

// Sets the screen a test runs on. The sizes decide where the canvas centre lies, and the default
// of 320 dots per inch feeds the pixel-to-centimetre check.
ApplicationOptions screen(int w, int h, float dpi = 320) {
    ApplicationOptions o;
    o.ScreenWidth = w;
    o.ScreenHeight = h;
    o.ScreenDpi = dpi;
    return o;
}

void expectRect(const Rect& got, const Rect& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

// Adds a placement with anchors and pivot left as created, so the position is the offset between
// the parent's centre and this node's centre, and the size delta is the full size.
std::shared_ptr<RectTransform> placement(const std::shared_ptr<SceneNode>& parent, const char* name, Vector2 pos, Vector2 size) {
    auto node = SceneNode::Create(name, parent.get());
    auto r = node->AddComponent<RectTransform>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return r;
}

}  // namespace

TEST(UIUtilsTest, ColoursToHexRoundHalvesToEvenAndBack) {
    // Channels outside 0 to 1 are clamped before conversion: in the last case 2 gives FF and -1
    // gives 00.
    struct Case {
        Color c;
        const char* hex;
    };
    // 0.5 * 255 = 127.5 rounds to 128 (even); 1.5/255 * 255 = 1.5 rounds to 2; 2.5/255 to 2.
    for (const Case& k : {Case{{1, 1, 1, 1}, "FFFFFFFF"}, Case{{0.5f, 0, 0, 1}, "800000FF"},
                          Case{{1.5f / 255, 2.5f / 255, 0, 0}, "02020000"}, Case{{2, -1, 0, 1}, "FF0000FF"}})
        EXPECT_EQ(UIUtils::ColorToHex(k.c), k.hex);
    const Color white = UIUtils::HexToColor("FFFFFFFF");
    EXPECT_EQ(white, (Color{1, 1, 1, 1}));
    // Only the first eight digits are read, so trailing text does no harm, and 0x80 gives red 128
    // / 255.
    EXPECT_NEAR(UIUtils::HexToColor("80FF0000trailing").r, 128.0f / 255, 1e-6);
    // "12 45678" has the right length but a space inside, so checking the length alone would let
    // it through.
    for (const char* bad : {"", "FFFFFFF", "GG000000", "12 45678"}) EXPECT_THROW(UIUtils::HexToColor(bad), std::invalid_argument) << bad;
}

TEST(UIUtilsTest, CanvasRectsOfNestedPlacementsAndTheirActiveChildren) {
    velmo::test::HostApp host(screen(400, 300));
    auto canvasNode = SceneNode::Create("Canvas");
    canvasNode->AddComponent<RectTransform>();
    auto canvas = canvasNode->AddComponent<Canvas>();
    auto panel = placement(canvasNode, "Panel", {50, 20}, {100, 60});
    auto button = placement(panel->NodePtr(), "Button", {10, 0}, {40, 20});
    auto hidden = placement(panel->NodePtr(), "Hidden", {500, 500}, {10, 10});
    // The node sits far away at (500, 500). If inactive children were counted, it would stretch
    // the panel's combined rectangle well beyond the expected one.
    hidden->Node()->SetActive(false);

    EXPECT_EQ(UIUtils::GetRootCanvas(button->Node()), canvas.get());
    EXPECT_EQ(UIUtils::GetRootCanvas(static_cast<const SceneNode*>(nullptr)), nullptr);
    // The canvas's own rectangle is the screen, centred on its pivot.
    expectRect(UIUtils::GetCanvasRect(canvas.get()), {-200, -150, 400, 300}, "canvas");
    // Canvas coordinates start at the centre and a rectangle is given by its lower corner: centre
    // (50, 20) minus half the size (50, 30) is (0, -10).
    expectRect(UIUtils::GetCanvasRect(canvas.get(), panel.get()), {0, -10, 100, 60}, "panel");
    // Nested: the button sits 10 right of the panel's centre.
    expectRect(UIUtils::GetCanvasRect(canvas.get(), button.get()), {40, 10, 40, 20}, "button");
    expectRect(UIUtils::GetCanvasRect(canvas.get(), panel.get(), true), {0, -10, 100, 60}, "panel with its active child inside it");
    button->SetAnchoredPosition({100, 0});  // now sticks out to the right
    // The button's centre is now at x 150, so it spans 130 to 170. Joined with the panel's 0 to
    // 100, that gives a width of 170, while its height still fits inside the panel.
    expectRect(UIUtils::GetCanvasRect(canvas.get(), panel.get(), true), {0, -10, 170, 60}, "union");
    expectRect(Stage::UIExtension::GetCanvasRect(panel.get(), true), {0, -10, 170, 60}, "through the extension");

    // Screen points and the walk through ancestor placements.
    const Vector2 atCentre = UIUtils::ScreenPosToUIPos(canvas.get(), {200, 150});
    EXPECT_NEAR(atCentre.x, 0, 1e-4);
    EXPECT_NEAR(atCentre.y, 0, 1e-4);
    // Screen (250, 170) is (50, 20) away from the middle of a 400 by 300 screen, which is exactly
    // the panel's centre and so its local origin.
    const Vector2 inPanel = UIUtils::ScreenPosToUIPos(canvas.get(), {250, 170}, panel.get());
    EXPECT_NEAR(inPanel.x, 0, 1e-4);
    EXPECT_NEAR(inPanel.y, 0, 1e-4);
    const Vector2 local = UIUtils::LocalToCanvasPos(canvas.get(), {1, 1}, button.get());
    // The button lies two levels below the canvas, so the way back has to undo both the panel's
    // and the button's placement to return to (1, 1).
    const Vector2 back = UIUtils::CanvasToLocalPos(canvas.get(), local, button.get());
    EXPECT_NEAR(back.x, 1, 1e-4);
    EXPECT_NEAR(back.y, 1, 1e-4);
    // At 320 dots per inch, 320 pixels are one inch, or 2.54 cm.
    EXPECT_NEAR(UIUtils::ScreenPixels2Cm(320), 2.54f, 1e-5);
}

TEST(UIUtilsTest, PointerOverUIOnlyWithAnEventSystemAndOnTheUILayer) {
    velmo::test::HostApp host(screen(400, 300));
    auto canvasNode = SceneNode::Create("Canvas");
    canvasNode->AddComponent<RectTransform>();
    auto canvas = canvasNode->AddComponent<Canvas>();
    auto panel = placement(canvasNode, "Panel", {0, 0}, {100, 100});
    panel->Node()->AddComponent<Image>();
    // The static check counts only hits on the UI layer, so the panel must be on it before the
    // positive checks below.
    panel->Node()->SetLayer(UIUtils::UILayer());
    EXPECT_FALSE(UIUtils::IsPointerOverUIObject(Vector2{200, 150})) << "no event system";
    SceneNode::Create("EventSystem")->AddComponent<EventSystem>();
    EXPECT_TRUE(UIUtils::IsPointerOverUIObject(Vector2{200, 150}));
    // The panel covers screen x 150 to 250 and y 100 to 200, so (10, 10) misses it.
    EXPECT_FALSE(UIUtils::IsPointerOverUIObject(Vector2{10, 10}));
    UIUtils utils;
    // This overload asks one given canvas, and the last check shows that it keeps reporting the
    // hit once the panel has left the UI layer.
    EXPECT_TRUE(utils.IsPointerOverUIObject(canvas.get(), {200, 150}));
    panel->Node()->SetLayer(0);
    EXPECT_FALSE(UIUtils::IsPointerOverUIObject(Vector2{200, 150})) << "a hit off the UI layer does not count";
    EXPECT_TRUE(utils.IsPointerOverUIObject(canvas.get(), {200, 150})) << "the canvas's own raycast ignores layers";
}

TEST(ImageUtilsTest, CropRectsCutsResizesAndDecodes) {
    velmo::test::HostApp host(screen(100, 100));
    velmo::test::LogCapture log;
    // For ratio 1 the shorter side is kept whole and the longer one is trimmed equally at both
    // ends: a 200 by 100 image loses (200 - 100) / 2 = 50 pixels on each side.
    expectRect(ImageUtils::MakeImageCropRect(200, 100, 1), {50, 0, 100, 100}, "wide");
    expectRect(ImageUtils::MakeImageCropRect(100, 200, 1), {0, 50, 100, 100}, "tall");

    // A 4x4 texture with a distinct colour per pixel; cut the 2x2 block at (1, 1) and double it.
    auto src = Texture2D::Create(4, 4);
    // Red is x * 60 and green is y * 60, so a pixel's colour tells which source position it came
    // from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src->SetPixel(x, y, {static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 60), 0, 255});
    // Fractions are dropped, not rounded: 1.7 and 1.2 become 1, while 2.9 and 2.5 become 2.
    // Rounding would start the block at x 2 and make it 3 wide.
    auto block = ImageUtils::CutAndResizeImg(src.get(), {1.7f, 1.2f, 2.9f, 2.5f});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->Width(), 2);
    EXPECT_EQ(block->GetPixel(0, 0), (Color32{60, 60, 0, 255}));
    EXPECT_EQ(block->GetPixel(1, 1), (Color32{120, 120, 0, 255}));
    auto big = ImageUtils::CutAndResizeImg(src.get(), {1, 1, 2, 2}, 4, 4);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->Width(), 4);
    EXPECT_EQ(big->GetPixel(0, 0), (Color32{60, 60, 0, 255})) << "edge pixels keep the edge colour";
    // Column 3 plus width 2 reaches 5 on a texture 4 wide. The block is refused as a whole and not
    // trimmed to the part that fits.
    EXPECT_EQ(ImageUtils::CutAndResizeImg(src.get(), {3, 3, 2, 2}), nullptr) << "a block outside the source";
    EXPECT_EQ(log.Count("CutAndResizeImg of (3, 3, 2, 2) failed"), 1u);
    EXPECT_EQ(ImageUtils::Resize(src.get(), 20000, 10), nullptr);
    EXPECT_EQ(log.Count("Resize to 20000x10 failed"), 1u);
    // The resize calls above, including the failed one, must not leave their own render target
    // active, or later drawing would go to the wrong place.
    EXPECT_EQ(RenderTexture::Active(), nullptr) << "the active target is restored";

    auto png = ImageConversion::EncodeToPNG(*src);
    auto decoded = ImageUtils::LoadImage(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Width(), 4);
    // PNG is lossless, so the decoded pixel can be compared exactly.
    EXPECT_EQ(decoded->GetPixel(3, 2), src->GetPixel(3, 2));
    EXPECT_EQ(ImageUtils::LoadImage(std::optional<std::vector<std::uint8_t>>{}), nullptr);
    EXPECT_EQ(log.Count("Load image error"), 0u) << "no bytes is no error";
    // These bytes are present but form no image, so unlike the missing input above they are logged
    // as an error.
    EXPECT_EQ(ImageUtils::LoadImage(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}), nullptr);
    EXPECT_EQ(log.Count("Load image error : "), 1u);

    auto sprite = ImageUtils::TextureToSprite(decoded);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetRect(), (Rect{0, 0, 4, 4}));
    EXPECT_EQ(ImageUtils::TextureToSprite(nullptr), nullptr);
}

TEST(ImageUtilsTest, CameraPictureSeesTheSceneAtItsOwnSize) {
    velmo::test::HostApp host(screen(1280, 720));
    auto camNode = SceneNode::Create("Camera");
    // The camera stands back along z so that the dot at the origin lies in front of it.
    camNode->SetLocalPosition({0, 0, -10});
    auto cam = camNode->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetBackgroundColor({0, 0, 0, 1});
    auto tex = Texture2D::Create(1, 1);
    tex->SetPixel(0, 0, {255, 0, 0, 255});
    auto node = SceneNode::Create("Dot");
    // At one pixel per unit the 1 by 1 texture becomes a sprite one unit wide, and the middle
    // pivot centres it on the node.
    node->AddComponent<SpriteRenderer>()->SetSprite(Sprite::Create("dot", tex, {0.5f, 0.5f}, 1));
    // 100 x 100 picture of orthographic size 5: 10 pixels per unit, the dot covers the middle 10 x 10.
    auto pic = ImageUtils::CameraPicture(cam.get(), 100, 100);
    ASSERT_TRUE(pic);
    // The picture has the requested size and not the 1280 by 720 of the screen.
    EXPECT_EQ(pic->Width(), 100);
    EXPECT_EQ(pic->GetPixel(50, 50), (Color32{255, 0, 0, 255}));
    // Ten pixels centred on 50 cover columns 45 to 54, so 45 is the first red column and 44 is
    // still background.
    EXPECT_EQ(pic->GetPixel(45, 50), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(pic->GetPixel(44, 50), (Color32{0, 0, 0, 255}));
    // The camera had no target before the call and must have none afterwards, or its later frames
    // would go into the picture's texture.
    EXPECT_EQ(cam->TargetTexture(), nullptr);
}

TEST(KeyUtilsTest, KeyedBase64RoundTripsAndBadTextIsLogged) {
    velmo::test::LogCapture log;
    EXPECT_EQ(KeyUtils::EncodeBase64(std::string("hello")), "aGVsbG8=");
    EXPECT_EQ(KeyUtils::DecodeBase64(std::string("aGVsbG8=")), "hello");
    // A missing text stays missing and an empty one stays empty, so callers can still tell the two
    // apart.
    EXPECT_EQ(KeyUtils::EncodeBase64(std::nullopt), std::nullopt);
    EXPECT_EQ(KeyUtils::EncodeBase64(std::string()), "");
    // Two of the texts have characters of several bytes in UTF-8, so the round trip must work on
    // bytes. The starts include 7, which is larger than the four-character key, and a negative
    // one. The same key and start must restore the text in each case.
    for (const char* text : {"héllo wörld", "a", "日本語のテキスト"})
        for (int start : {0, 1, 7, -3}) {
            auto enc = KeyUtils::EncodeBase64(std::string(text), std::string("k3y!"), start);
            ASSERT_TRUE(enc);
            EXPECT_EQ(KeyUtils::DecodeBase64(enc, std::string("k3y!"), start), text) << text << " start " << start;
        }
    // The key changes the bytes: "a" ^ 'k' = 0x0A.
    EXPECT_EQ(KeyUtils::EncodeBase64(std::string("a"), std::string("k")), "Cg==");
    // Text that is not Base64 gives no value and does not throw, and the log record quotes the
    // text that failed.
    EXPECT_EQ(KeyUtils::DecodeBase64(std::string("not base64!")), std::nullopt);
    EXPECT_EQ(log.Count("DecodeBase64() Error: not base64!"), 1u);
}

TEST(JsonUtilsTest, PlainValuesBecomeNodes) {
    using Msg::MsgValue;
    // An empty value yields no node at all, which differs from a node holding JSON null.
    EXPECT_FALSE(Stage::Utils::JsonUtils::ToNode(MsgValue()).has_value());
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(42)), nlohmann::json(42));
    // 2 to the power 40 does not fit in 32 bits, so narrowing on the way would change the number.
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(std::int64_t{1} << 40)), nlohmann::json(std::int64_t{1} << 40));
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(1.5)), nlohmann::json(1.5));
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(std::string("x"))), nlohmann::json("x"));
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(true)), nlohmann::json(true));
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(std::vector<int>{1, 2})), nlohmann::json({1, 2}));
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of(std::vector<std::string>{"a"})), nlohmann::json({"a"}));
    // JSON has no character type, so a char must end up as the text its own ToString gives.
    EXPECT_EQ(*Stage::Utils::JsonUtils::ToNode(MsgValue::Of('c')), nlohmann::json(MsgValue::Of('c').ToString()));
}

TEST(StageUtilsTest, LookupsLogOnlyWhenRequired) {
    velmo::test::HostApp host;
    velmo::test::LogCapture log;
    auto root = SceneNode::Create("Root");
    auto child = SceneNode::Create("Child", root.get());
    EXPECT_EQ(StageUtils::FindSceneNode("Root/Child"), child);
    // With the flag off, a miss is an expected answer and leaves no record. The default for the
    // same call, shown just below, logs it.
    EXPECT_EQ(StageUtils::FindSceneNode("Missing", false), nullptr);
    EXPECT_EQ(log.records.size(), 0u);
    EXPECT_EQ(StageUtils::FindSceneNode("Missing"), nullptr);
    EXPECT_EQ(log.Count("Cannot find SceneNode : Missing"), 1u);
    // When the search starts from a given node, the message also names that node, so a failed
    // lookup can be traced to its place in the tree.
    EXPECT_EQ(StageUtils::FindSceneNode(root.get(), "Nope"), nullptr);
    EXPECT_EQ(log.Count("Cannot find SceneNode : Nope at Root"), 1u);

    EXPECT_EQ(StageUtils::GetComponent<Camera>(child.get()), nullptr);
    EXPECT_EQ(log.Count("Get component Tech.Velmo.Host.Camera error at Child (SceneNode)"), 1u);
    // The cast gives the null a type, so that the overload taking a node is the one chosen.
    EXPECT_EQ(StageUtils::GetComponent<Camera>(static_cast<SceneNode*>(nullptr)), nullptr);
    EXPECT_EQ(log.Count("Get component Tech.Velmo.Host.Camera error, SceneNode is null"), 1u);
    EXPECT_EQ(StageUtils::GetComponent<Camera>(child.get(), false), nullptr);
    // The text matches both messages logged so far, so a count that stays at 2 shows that the
    // optional lookup above added none.
    EXPECT_EQ(log.Count("Get component"), 2u);

    auto cam = StageUtils::GetOrNewComponent<Camera>(root.get(), "Child");
    ASSERT_TRUE(cam);
    // The first call created the camera on Child. Reaching that node by its full path must find
    // the same camera and not add a second one.
    EXPECT_EQ(StageUtils::GetOrNewComponent<Camera>("Root/Child"), cam);
    EXPECT_TRUE(StageUtils::HasComponent<Camera>(child.get()));
    EXPECT_FALSE(StageUtils::HasComponent<Camera>(nullptr));
    EXPECT_EQ(StageUtils::GetFullName(child.get()), "Root.Child");
    EXPECT_EQ(StageUtils::GetFullName(root.get()), "Root");
    // The marker is the most negative finite float, which lowest() returns. For floating types,
    // min() is the smallest positive normal value instead.
    EXPECT_EQ(StageUtils::NullVector3.x, std::numeric_limits<float>::lowest());
}

// A literal converts to bool before string_view: the name must not be taken for the `required` flag.
TEST(StageUtilsTest, LiteralNamesFindTheNamedNodeFromAnyRoot) {
    velmo::test::HostApp host;
    velmo::test::LogCapture log;
    auto root = SceneNode::Create("Root");
    auto panel = SceneNode::Create("Panel", root.get());
    auto button = SceneNode::Create("Button", panel.get());
    // The root gets a camera of its own as a decoy. If the literal path were taken as the flag,
    // the lookup would return this one, and the comparison with the button's camera would fail.
    root->AddComponent<Camera>();
    auto wanted = button->AddComponent<Camera>();

    // The shared pointer, raw pointer and std::string forms must all treat the second argument as
    // a path and agree on the result.
    EXPECT_EQ(StageUtils::GetComponent<Camera>(root, "Panel/Button"), wanted);
    EXPECT_EQ(StageUtils::GetComponent<Camera>(root.get(), "Panel/Button"), wanted);
    const std::string path = "Panel/Button";
    EXPECT_EQ(StageUtils::GetComponent<Camera>(root, path), wanted);
    EXPECT_EQ(StageUtils::FindSceneNode(root, "Panel"), panel);
    EXPECT_EQ(log.records.size(), 0u);

    // Here both a path and the flag are given, so the path must still be followed while the miss
    // stays silent.
    EXPECT_EQ(StageUtils::GetComponent<Camera>(root, "Panel/Missing", false), nullptr);
    EXPECT_EQ(StageUtils::GetComponent<Camera>(root.get(), "Panel/Missing", false), nullptr);
    EXPECT_EQ(log.records.size(), 0u);
    // Panel exists but has no camera, so the record names Panel, and the root's camera must not be
    // returned in its place.
    EXPECT_EQ(StageUtils::GetComponent<Camera>(root, "Panel"), nullptr);
    EXPECT_EQ(log.Count("Get component Tech.Velmo.Host.Camera error at Panel (SceneNode)"), 1u);

    auto made = StageUtils::GetOrNewComponent<Camera>(root, "Panel");
    ASSERT_TRUE(made);
    // Asking the panel directly shows that the new camera was added to the named node and not to
    // the root.
    EXPECT_EQ(panel->GetComponent<Camera>(), made);
    // The flag alone still means the node's own component.
    EXPECT_EQ(StageUtils::GetComponent<Camera>(button, false), wanted);
}

