// The pointer raycast over canvases and 2D colliders, and the rectangle
// placements it measures.
#include <gtest/gtest.h>

#include <string>

#include "host/render/Camera.h"
#include "host/scene/Canvas.h"
#include "host/scene/Collider2D.h"
#include "host/input/EventSystem.h"
#include "host/render/Graphic.h"
#include "host/core/Quaternion.h"
#include "host/scene/RectTransform.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// The host is a base class, so the application exists before the constructor body runs, and the
// event system pointer is released before the host is torn down.
class EventSystemRaycastTest : public ::testing::Test, public velmo::test::HostApp {
protected:
    EventSystemRaycastTest() {
        // The positions in the tests are pixels on this 1000 x 800 screen, counted from the
        // lower-left corner.
        app->SetScreenSize(1000, 800);
        es = SceneNode::Create("EventSystem")->AddComponent<EventSystem>();
    }

    std::shared_ptr<SceneNode> canvas(const std::string& name, int order = 0) {
        auto n = SceneNode::Create(name);
        n->AddComponent<RectTransform>();
        n->AddComponent<Canvas>()->SetSortingOrder(order);
        return n;
    }

    // An element with its lower-left corner at (x, y) of its parent's rectangle.
    std::shared_ptr<SceneNode> element(const std::string& name, SceneNode& parent, float x, float y, float w, float h) {
        auto n = SceneNode::Create(name, &parent);
        auto r = n->AddComponent<RectTransform>();
        // Anchors and pivot at zero make the anchored position the offset between the two
        // lower-left corners, and the size delta the full size.
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetSizeDelta({w, h});
        r->SetAnchoredPosition({x, y});
        // The graphic is what the raycast finds; canvas nodes have none here and so do not appear
        // in the results.
        n->AddComponent<Graphic>();
        return n;
    }

    // Joins the names of the hit nodes in the order RaycastAll returns them, frontmost first, with
    // spaces between. No hit gives an empty string.
    std::string hits(Vector2 p) {
        std::string s;
        for (const auto& h : es->RaycastAll(p)) s += (s.empty() ? "" : " ") + h.node->Name();
        return s;
    }

    std::shared_ptr<EventSystem> es;
};

TEST_F(EventSystemRaycastTest, UserInterfaceHitsComeFrontToBack) {
    auto low = canvas("Low", 0);
    auto high = canvas("High", 5);
    auto a = element("A", *low, 0, 0, 500, 500);
    element("B", *a, 100, 100, 100, 100);
    element("C", *low, 50, 50, 100, 100);  // after A's subtree: drawn over it
    element("Top", *high, 0, 0, 1000, 800);
    // The canvas with the higher sorting order comes first. Within a canvas the order is the
    // reverse of drawing, where a parent precedes its children and an earlier sibling's subtree
    // precedes the next sibling: A, B, C are drawn, so C, B, A are hit.
    EXPECT_EQ(hits({120, 120}), "Top C B A");
    EXPECT_EQ(hits({400, 400}), "Top A");

    high->GetComponent<Canvas>()->SetSortingOrder(-1);
    EXPECT_EQ(hits({120, 120}), "C B A Top");
    a->GetComponent<Graphic>()->SetRaycastTarget(false);
    EXPECT_EQ(hits({120, 120}), "C B Top") << "A is not a target; its children still are";
    // Unlike clearing the raycast target, deactivating A also takes its child B out.
    a->SetActive(false);
    EXPECT_EQ(hits({120, 120}), "C Top");
    high->SetActive(false);
    EXPECT_EQ(hits({120, 120}), "C");
    // C covers 50 to 150 on both axes.
    EXPECT_EQ(hits({151, 151}), "") << "the upper edge is outside";
    EXPECT_EQ(hits({50, 50}), "C") << "the lower edge is inside";
}

TEST_F(EventSystemRaycastTest, NestedCanvasesSortWithTheirRootUnlessTheyOverride) {
    auto root = canvas("Root", 0);
    auto nested = SceneNode::Create("Nested", root.get());
    auto nr = nested->AddComponent<RectTransform>();
    // Anchors from 0 to 1 with a zero size delta stretch the nested canvas over its whole parent.
    nr->SetAnchorMin({0, 0});
    nr->SetAnchorMax({1, 1});
    nr->SetSizeDelta({0, 0});
    auto nestedCanvas = nested->AddComponent<Canvas>();
    element("InNested", *nested, 0, 0, 200, 200);
    element("After", *root, 0, 0, 200, 200);
    EXPECT_FALSE(nestedCanvas->IsRootCanvas());
    EXPECT_EQ(nestedCanvas->RootCanvas(), root->GetComponent<Canvas>().get());
    // Without an override the nested canvas counts as part of the root's hierarchy, so the later
    // sibling lies in front.
    EXPECT_EQ(hits({10, 10}), "After InNested");
    // With the override its own order 3 is compared with the root's 0, and its content moves to
    // the front.
    nestedCanvas->SetOverrideSorting(true);
    nestedCanvas->SetSortingOrder(3);
    EXPECT_EQ(hits({10, 10}), "InNested After");
}

TEST_F(EventSystemRaycastTest, PlacementsFollowAnchorsPivotsAndMoves) {
    auto root = canvas("Root");
    // Stretched over the right half, 10 pixels in from every edge.
    auto half = SceneNode::Create("Half", root.get());
    auto hr = half->AddComponent<RectTransform>();
    hr->SetAnchorMin({0.5f, 0});
    hr->SetAnchorMax({1, 1});
    hr->SetSizeDelta({-20, -20});
    half->AddComponent<Graphic>();
    // The anchors span 500 x 800 pixels and the negative delta takes 20 off each dimension. Half
    // of that comes off each side, which puts the corners at 510 and 10, and at 990 and 790.
    EXPECT_EQ(hr->Size(), Vector2(480, 780));
    Vector3 corners[4];
    hr->GetWorldCorners(corners);
    EXPECT_EQ(Vector2(corners[0]), Vector2(510, 10));
    EXPECT_EQ(Vector2(corners[2]), Vector2(990, 790));
    EXPECT_EQ(hits({509, 400}), "");
    EXPECT_EQ(hits({511, 400}), "Half");

    // A centred child; moving its node directly is seen by the next raycast.
    auto dot = SceneNode::Create("Dot", half.get());
    auto dr = dot->AddComponent<RectTransform>();
    dr->SetSizeDelta({20, 20});
    dot->AddComponent<Graphic>();
    // The dot keeps its default anchors and sits in the middle of Half, at (750, 400), reaching 10
    // pixels to each side.
    EXPECT_EQ(hits({750, 400}), "Dot Half");
    dot->SetLocalPosition({-200, 0, 0});
    EXPECT_EQ(hits({750, 400}), "Half");
    EXPECT_EQ(hits({550, 400}), "Dot Half");

    app->SetScreenSize(2000, 800);
    EXPECT_EQ(hits({1200, 400}), "Half") << "the root canvas follows the screen";
    // Half now runs from 1010 to 1990, with its middle at 1500. The -200 offset set on the node is
    // gone; had it been kept, the dot would be at 1300.
    EXPECT_EQ(hits({1500, 400}), "Dot Half") << "a new layout puts the dot back at its anchors";

    // Rotated by 45 degrees: the corner of its bounding box is outside.
    dot->SetLocalRotation(Quaternion::Euler(0, 0, 45));
    const Vector2 centre = Vector2(dot->Position());
    // Turned by 45 degrees, the 20-pixel square reaches 10 * 1.414 = 14.1 pixels along the axes,
    // so 13 is inside. At (9, 9) the sum 18 exceeds 14.1, although the unturned square would
    // contain that point.
    EXPECT_EQ(hits(centre + Vector2{13, 0}), "Dot Half");
    EXPECT_EQ(hits(centre + Vector2{9, 9}), "Half");
}

TEST_F(EventSystemRaycastTest, CameraCanvasesAndWorldObjects) {
    auto camNode = SceneNode::Create("Main Camera");
    camNode->SetTag(Camera::MainCameraTag);
    camNode->SetPosition({0, 0, -10});
    auto cam = camNode->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(4);  // 100 pixels per world unit on an 800-pixel-high screen

    // A canvas seen through the camera, placed in front of it: a 200-pixel square in the middle.
    auto c = SceneNode::Create("CamCanvas");
    c->AddComponent<RectTransform>();
    auto canvasCom = c->AddComponent<Canvas>();
    canvasCom->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvasCom->SetWorldCamera(cam);
    auto square = SceneNode::Create("Square", c.get());
    square->AddComponent<RectTransform>()->SetSizeDelta({200, 200});
    square->AddComponent<Graphic>();
    // An overlay over it, in the lower-left screen corner.
    element("Overlay", *canvas("Over"), 0, 0, 100, 100);

    auto low = SceneNode::Create("Low");
    low->AddComponent<BoxCollider2D>()->SetSize({2, 2});
    low->GetComponent<BoxCollider2D>()->SetSortingLayerValue(1);
    auto high = SceneNode::Create("High");
    high->SetPosition({1, 0, 0});
    auto circle = high->AddComponent<CircleCollider2D>();
    circle->SetRadius(1);
    circle->SetSortingLayerValue(4);

    // Pixel 520 is world x 0.2, inside the box from -1 to 1 and the circle from 0 to 2. Interface
    // hits precede world hits, and among colliders the higher sorting layer value wins.
    EXPECT_EQ(hits({520, 400}), "Square High Low") << "screen centre is the world origin";
    EXPECT_EQ(hits({50, 50}), "Overlay");
    EXPECT_EQ(hits({650, 400}), "High") << "world x 1.5 is inside the circle only";
    // The camera stands at z -10, and -10 + 100 = 90.
    EXPECT_FLOAT_EQ(c->Position().z, 90) << "plane distance 100 in front of the camera";
    EXPECT_FLOAT_EQ(c->LossyScale().x, 0.01f) << "one canvas unit per pixel";
    // The view is now 4 units high, or 200 pixels per unit, so pixel 650 is world x 0.75 and falls
    // inside the box as well. The square still covers pixels 400 to 600.
    cam->SetOrthographicSize(2);
    EXPECT_EQ(hits({650, 400}), "High Low") << "the canvas stays on the screen through a zoom; the world does not";
    EXPECT_EQ(hits({599, 400}), "Square High Low");

    const auto results = es->RaycastAll({520, 400});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].isUI);
    EXPECT_FALSE(results[1].isUI);
    EXPECT_EQ(results[1].sortingLayer, 4);
    // Measured from the camera at z -10 to the collider at z 0.
    EXPECT_FLOAT_EQ(results[1].distance, 10);

    cam->SetCullingMask(0);
    EXPECT_EQ(hits({520, 400}), "Square") << "colliders on layers the camera does not see are not hit";
    camNode->SetTag("Untagged");
    // The mask is opened to every layer again, so the missing tag alone explains the lack of world
    // hits. The canvas keeps working because it was given its camera directly.
    cam->SetCullingMask(-1);
    EXPECT_EQ(hits({520, 400}), "Square") << "no main camera, no world hits";
}

}  // namespace
