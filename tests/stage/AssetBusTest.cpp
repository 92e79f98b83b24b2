// Counted handles, the asset bus and the run-time store.
#include <gtest/gtest.h>

#include "tests/stage/AssetsFixture.h"
#include "velmo_stage/Assets/AssetInstance.h"
#include "velmo_stage/Assets/AssetRefHandler.h"
#include "velmo_stage/Assets/NewDevelopAssetSource.h"

using namespace Tech::Velmo;
using namespace Tech::Velmo::Stage::Assets;
using Host::AssetBundleWriter;
using velmo::test::Png;
using velmo::test::Text;

namespace {
class AssetBusTest : public velmo::test::AssetsTest {};
}  // namespace

TEST_F(AssetBusTest, WithoutASourceNothingLoads) {
    // With no source set, a load logs the problem and returns null, and Dump still answers with a
    // fixed text.
    AssetBus::Source = nullptr;
    EXPECT_EQ(AssetBus::LoadAsset("hero"), nullptr);
    EXPECT_EQ(log.Count("Tech.Velmo.Stage.Assets.AssetBus.Source is null"), 1u);
    EXPECT_EQ(AssetBus::Dump(), "Empty asset source");
}

TEST_F(AssetBusTest, InstanceCountsHandlesInEitherReleaseOrder) {
    // Both release orders must give the same result, since the count alone decides and not which
    // handle came first.
    for (bool firstFirst : {true, false}) {
        int released = 0;
        auto asset = std::make_shared<Host::TextAsset>("t", Text("x"));
        // The callback runs when the last handle is released; the counter shows that it runs
        // exactly once.
        auto inst = AssetInstance::Make("t", asset, [&](AssetInstance&) { ++released; });
        auto a = inst->NewRef("first");
        auto b = inst->NewRef("second");
        EXPECT_NE(a, b);
        EXPECT_EQ(inst->RefCount(), 2);
        EXPECT_EQ(inst->Refs()[1]->Owner(), "second");
        (firstFirst ? a : b)->Dispose();
        (firstFirst ? a : b)->Dispose();  // twice lowers the count once
        EXPECT_EQ(inst->RefCount(), 1);
        EXPECT_EQ(released, 0);
        (firstFirst ? b : a)->Dispose();
        EXPECT_EQ(released, 1);
        EXPECT_TRUE(inst->IsDisposed());
        inst->Dispose();  // once only
        EXPECT_EQ(released, 1);
        // A released handle still points at its asset but refuses the views.
        EXPECT_EQ(a->Asset(), asset);
        EXPECT_EQ(a->AsSprite(), nullptr);
        // The log is not cleared between the two rounds, so the total is 1 after the first and 2
        // after the second.
        EXPECT_EQ(log.Count("Cannot cast asset t from null to Sprite"), firstFirst ? 1u : 2u);
    }
}

TEST_F(AssetBusTest, BundleAssetsLoadOnceAndUnloadAfterTheLastHandle) {
    addTextBundle("texts", {"hello", "bye"});
    // The second argument is the class the caller expects, the third the owner shown by Dump. The
    // load below gives neither and still shares the same asset.
    auto a = AssetBus::LoadAsset("hello", "TextAsset", "test a");
    auto b = AssetBus::LoadAsset("hello");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Asset(), b->Asset());
    EXPECT_EQ(a->Owner(), "test a");
    auto asset = a->Asset();
    // The 2 is the number of open handles, and their owners follow in the order of loading.
    EXPECT_EQ(AssetBus::Dump(), "texts:\n\thello (2)\n\t\t<- test a\n\t\t<- (no owner)\n");
    a->Dispose();
    EXPECT_FALSE(asset->IsDestroyed());
    b->Dispose();
    // The asset is destroyed as soon as its last handle goes, without the delay that applies to
    // bundles.
    EXPECT_TRUE(asset->IsDestroyed());
    auto again = AssetBus::LoadAsset("hello");
    ASSERT_TRUE(again);
    EXPECT_NE(again->Asset(), asset);  // loaded anew

    // A wrong expected class gives null and two log entries, one for the failed conversion and one
    // for the asset not found.
    EXPECT_EQ(AssetBus::LoadAsset("hello", "Sprite"), nullptr);
    EXPECT_EQ(log.Count("Cannot convert hello from TextAsset to expected type Sprite"), 1u);
    EXPECT_EQ(log.Count("Cannot find asset : hello with Sprite"), 1u);
    EXPECT_EQ(AssetBus::LoadAsset("nobody"), nullptr);
    EXPECT_EQ(log.Count("Cannot find AssetBundle name for resource : nobody"), 1u);
    EXPECT_EQ(AssetBus::LoadText("bye"), std::optional<std::string>("bye"));
    // LoadText hands out a copy of the text and releases its own handle, so no instance stays
    // behind.
    EXPECT_EQ(wrapper("texts")->Instances().count("bye"), 0u);  // released at once
}

TEST_F(AssetBusTest, HandlerReleasesWhatItReplaces) {
    addTextBundle("texts", {"one", "two"});
    // This text becomes the owner of the handles that the handler loads.
    AssetRefHandler h("test slot");
    auto one = h.Load("one");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->Owner(), "test slot");
    EXPECT_EQ(h.Get(), one);
    // Set takes the new handle and releases the one it replaces, so the caller need not dispose of
    // the old one.
    h.Set(AssetBus::LoadAsset("two"));
    EXPECT_TRUE(one->IsDisposed());
    // Kept in a variable so that its state can be checked after the handler has let go of it.
    auto two = h.Target();
    EXPECT_EQ(h.Load("missing"), nullptr);  // a missing name leaves it empty, the old one released
    EXPECT_TRUE(two->IsDisposed());
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_EQ(h.Get(), nullptr);
    EXPECT_EQ(log.Count("Trying to get an empty asset"), 1u);
}

TEST_F(AssetBusTest, TextOfAnotherClassIsAMismatchAndReleased) {
    // A source that ignores the asked name and class and hands out a texture each time, so
    // LoadText has to check the class itself.
    struct AnySource : IAssetSource {
        std::shared_ptr<AssetInstance> inst = AssetInstance::Make("pic", Host::Texture2D::Create(1, 1), nullptr);
        std::shared_ptr<AssetRef> Load(const std::string&, std::string_view) override { return inst->NewRef(); }
        std::string Dump() override { return "any"; }
    };
    auto src = std::make_shared<AnySource>();
    AssetBus::Source = src;
    EXPECT_EQ(AssetBus::LoadText("pic"), std::nullopt);
    EXPECT_EQ(log.Count("Asset type mismatch, Texture2D != TextAsset"), 1u);
    // The mismatch path must give its handle back. The instance was made without a release
    // callback, so reaching zero has to work without one.
    EXPECT_EQ(src->inst->RefCount(), 0);
}

TEST_F(AssetBusTest, SpriteConvertsToATextureOnceWhileHeld) {
    AssetBundleWriter w("art");
    // The rect holds x, y, width and height, and truncation turns it into 2, 3, 4 and 2. Coord
    // gives the expected colour for each position, so a shifted cut would show.
    w.Add("hero", "Sprite", Png(8, 8, velmo::test::Coord), "hero.png")
        .AddMember("hero.sprite.json", Text(R"({"rect": [2.7, 3.2, 4.9, 2.5]})"))
        .Add("bg", "Texture2D", Png(2, 2, velmo::test::Coord), "bg.png")
        .Add("note", "TextAsset", Text("n"));
    addBundle(w, "art", {"hero", "bg", "note"});

    auto t1 = AssetBus::LoadTexture2DData("hero", "test");
    ASSERT_TRUE(t1);
    auto tex = t1->AsType<Host::Texture2D>();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->Format(), Host::TextureFormat::BGRA32);
    EXPECT_EQ(tex->Width(), 4);  // sizes and offsets truncated
    EXPECT_EQ(tex->Height(), 2);
    // Pixel (0, 0) of the result comes from (2, 3) of the picture, and the last one, (3, 1), from
    // (5, 4).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(tex->GetPixel(x, y), velmo::test::Coord(x + 2, y + 3));
    EXPECT_EQ(wrapper("art")->Instances().count("hero"), 0u);  // the sprite's handle went back
    // While t1 is held, the converted texture is found again and shared instead of being cut out a
    // second time.
    auto t2 = AssetBus::LoadTexture2DData("hero");
    EXPECT_EQ(t2->Asset(), tex);
    t1->Dispose();
    t2->Dispose();
    EXPECT_TRUE(tex->IsDestroyed());
    // Converted textures are kept in SceneNodeStore, and the entry must go with the last handle.
    EXPECT_TRUE(SceneNodeStore::instances().empty());
    auto t3 = AssetBus::LoadTexture2DData("hero");
    ASSERT_TRUE(t3);
    EXPECT_NE(t3->Asset(), tex);  // converted again

    auto bg = AssetBus::LoadTexture2DData("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->Asset()->Name(), "bg");  // a texture is its own answer
    EXPECT_EQ(AssetBus::LoadTexture2DData("note"), nullptr);
    EXPECT_EQ(log.Count("Cannot convert TextAsset to Texture2D"), 1u);
    // The failed conversion must also release the text asset it had loaded.
    EXPECT_EQ(wrapper("art")->Instances().count("note"), 0u);
}

TEST_F(AssetBusTest, RuntimeStoreSharesByNameAndRefusesDuplicates) {
    auto tex = Host::Texture2D::Create(2, 2);
    auto a = SceneNodeStore::NewAsset("made", tex);
    // The name is taken as long as a handle to it is open. A second asset under it throws, while a
    // null asset just gives null.
    EXPECT_THROW(SceneNodeStore::NewAsset("made", Host::Texture2D::Create(1, 1)), std::invalid_argument);
    EXPECT_EQ(SceneNodeStore::NewAsset("null", nullptr), nullptr);
    auto b = SceneNodeStore::Find("made");
    ASSERT_TRUE(b);
    EXPECT_EQ(SceneNodeStore::Find("other"), nullptr);
    a->Dispose();
    EXPECT_FALSE(tex->IsDestroyed());
    b->Dispose();
    EXPECT_TRUE(tex->IsDestroyed());
    // Releasing the last handle destroys the texture and also frees its name.
    EXPECT_EQ(SceneNodeStore::Find("made"), nullptr);
}

TEST_F(AssetBusTest, DelayedDisposeRunsAfterGameTime) {
    addTextBundle("texts", {"later"});
    auto r = AssetBus::LoadAsset("later");
    bool called = false;
    r->DelayDispose(0.5f, [&] { called = true; });
    // A quarter of a second is less than the delay of 0.5 s, so the handle must still be open.
    Step(0.25);
    EXPECT_FALSE(r->IsDisposed());
    // Two frames of 0.3 s bring the total to 0.85 s, past the delay.
    Step(0.3, 2);
    EXPECT_TRUE(r->IsDisposed());
    EXPECT_TRUE(called);
}

TEST_F(AssetBusTest, DevelopSourceIsInert) {
    NewDevelopAssetSource withPath("Assets/Art");
    EXPECT_EQ(log.Count("Create EditorAssetSource must in editor mode"), 1u);
    NewDevelopAssetSource none;
    NewDevelopAssetSource list(std::vector<std::string>{"a", "b"});
    // Still one entry, so only the constructor that takes a path logs this message.
    EXPECT_EQ(log.Count("Create EditorAssetSource must in editor mode"), 1u);
    EXPECT_EQ(none.Load("x", ""), nullptr);
    EXPECT_EQ(none.Dump(), "");
    EXPECT_TRUE(DevelopAssetStore::items().empty());
    // The text is the class in brackets followed directly by the path.
    EXPECT_EQ((DevelopAssetItem{"Assets/a.png", "Texture2D"}.ToString()), "[Texture2D]Assets/a.png");
}
