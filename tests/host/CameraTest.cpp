/*
 * Checks how the host's camera maps points between world, screen and viewport space, which camera
 * counts as main, and how the screen size and density are read. The tests that use a camera start
 * a HostApp first, because the aspect comes from the running application's screen size, and then
 * build a camera on a fresh node. Expected values are worked out by hand for a 200 x 100 screen,
 * and the turned camera is also checked by mapping points there and back. The host lives on the
 * stack, so the application ends with its test or inner block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/render/Camera.h"
#include "host/render/Screen.h"
#include "tests/host/HostFixture.h"

using namespace Tech::Velmo::Host;

namespace {

// Compares with an absolute tolerance per component, so eps has to suit the size of the numbers.
// EXPECT rather than ASSERT lets one call report x, y and z together, with `what` naming the case.
void expectNear(const Vector3& a, const Vector3& b, const std::string& what, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

ApplicationOptions screen(int w, int h, float dpi = 320) {
    ApplicationOptions o;
    o.ScreenWidth = w;
    o.ScreenHeight = h;
    o.ScreenDpi = dpi;
    return o;
}

// A camera at (0, 0, -10) looking along +z.
std::shared_ptr<Camera> cameraAt(const Vector3& position, const Vector3& euler = {}) {
    // The caller gets the component alone; tests that need the node later reach it through
    // NodePtr().
    auto node = SceneNode::Create("Camera");
    node->SetLocalPosition(position);
    node->SetLocalEulerAngles(euler);
    return node->AddComponent<Camera>();
}

TEST(Camera, PerspectiveProjectionBothWays) {
    // 200 x 100 pixels: aspect 2. A 90 degree field of view sees as high as it is far.
    velmo::test::HostApp host(screen(200, 100));
    auto cam = cameraAt({0, 0, -10});
    // At 90 degrees the half height equals the depth, as tan 45 is 1, and aspect 2 doubles it for
    // the half width. At depth 10 the picture spans 20 to each side and 10 up and down.
    cam->SetFieldOfView(90);
    EXPECT_FLOAT_EQ(cam->Aspect(), 2);
    // screen.z is the distance along the view from the camera, in world units. The way back to the
    // world needs it, since a pixel alone fixes just a ray.
    struct Case {
        std::string name;
        Vector3 world;
        Vector3 screen;
    };
    // "upper left, farther" lies at depth 10 + 10 = 20, where the half extents are 40 x 20, so
    // (-40, 20) is the corner pixel (0, 100). "lower right, nearer" is at depth 5 with extents 10
    // x 5.
    const std::vector<Case> cases = {
        {"centre", {0, 0, 0}, {100, 50, 10}},
        {"lower left", {-20, -10, 0}, {0, 0, 10}},
        {"upper right", {20, 10, 0}, {200, 100, 10}},
        {"upper left, farther", {-40, 20, 10}, {0, 100, 20}},
        {"lower right, nearer", {10, -5, -5}, {200, 0, 5}},
    };
    for (const auto& c : cases) {
        expectNear(cam->WorldToScreenPoint(c.world), c.screen, c.name + " to screen");
        expectNear(cam->ScreenToWorldPoint(c.screen), c.world, c.name + " to world");
        const Vector3 vp = cam->WorldToViewportPoint(c.world);
        expectNear(cam->ViewportToScreenPoint(vp), c.screen, c.name + " viewport to screen");
        expectNear(cam->ScreenToViewportPoint(c.screen), vp, c.name + " screen to viewport");
        expectNear(cam->ViewportToWorldPoint(vp), c.world, c.name + " viewport to world");
        // The projection matrix lands on the same viewport point.
        const Vector3 ndc =
            cam->ProjectionMatrix().MultiplyPoint(cam->WorldToCameraMatrix().MultiplyPoint3x4(c.world));
        // Clip coordinates run from -1 to 1 and viewport ones from 0 to 1, hence (ndc + 1) / 2.
        // For x = -40 at depth 20 the matrix gives -40 / (20 * 2) = -1, which is viewport 0.
        EXPECT_NEAR((ndc.x + 1) / 2, vp.x, 1e-4) << c.name;
        EXPECT_NEAR((ndc.y + 1) / 2, vp.y, 1e-4) << c.name;
    }
    // The ray through the upper-right corner starts on the near plane and leaves at (2, 1, 1).
    const Ray ray = cam->ScreenPointToRay({200, 100, 123});
    // The origin is the corner direction (2, 1, 1) scaled to the near distance 0.3 and added to
    // the camera position. The z of 123 in the screen point has no effect on the ray.
    expectNear(ray.origin, {0.6f, 0.3f, -9.7f}, "ray origin");
    expectNear(ray.direction, Vector3{2, 1, 1}.Normalized(), "ray direction");
    // GetPoint measures from the ray's origin, not from the camera, so the stretch up to the near
    // plane is taken off: about 24.49 - 0.73 = 23.76. The tolerance is wider because a small error
    // in the direction grows with the distance.
    expectNear(ray.GetPoint(Vector3{20, 10, 10}.Magnitude() - Vector3{0.6f, 0.3f, 0.3f}.Magnitude()),
               {20, 10, 0}, "the ray meets the corner point", 1e-2f);
    // Near plane at depth -1 and far plane at +1.
    const Matrix4x4 p = cam->ProjectionMatrix();
    // Camera space has +z ahead, so the clip distances go in with a positive sign.
    EXPECT_NEAR(p.MultiplyPoint({0, 0, cam->NearClipPlane()}).z, -1, 1e-4);
    EXPECT_NEAR(p.MultiplyPoint({0, 0, cam->FarClipPlane()}).z, 1, 1e-3);
}

TEST(Camera, OrthographicProjectionBothWays) {
    velmo::test::HostApp host(screen(200, 100));
    auto cam = cameraAt({0, 0, -10});
    cam->SetOrthographic(true);
    // The size is half the height of the picture: 5 gives 10 units up and down, and aspect 2 makes
    // that 20 across.
    cam->SetOrthographicSize(5);
    struct Case {
        std::string name;
        Vector3 world;
        Vector3 screen;
    };
    // Size 5 and aspect 2: 20 x 10 world units at every distance.
    const std::vector<Case> cases = {
        {"centre", {0, 0, 0}, {100, 50, 10}},
        {"lower left", {-10, -5, 0}, {0, 0, 10}},
        {"upper right, far", {10, 5, 90}, {200, 100, 100}},
        {"quarter", {5, 2.5f, -9}, {150, 75, 1}},
    };
    // For "quarter", x = 5 in -10..10 is three quarters across, pixel 150, and y = 2.5 in -5..5 is
    // pixel 75. The depth is -9 + 10 = 1 and leaves x and y alone.
    for (const auto& c : cases) {
        expectNear(cam->WorldToScreenPoint(c.world), c.screen, c.name + " to screen");
        expectNear(cam->ScreenToWorldPoint(c.screen), c.world, c.name + " to world");
        const Vector3 vp = cam->WorldToViewportPoint(c.world);
        const Vector3 ndc =
            cam->ProjectionMatrix().MultiplyPoint(cam->WorldToCameraMatrix().MultiplyPoint3x4(c.world));
        EXPECT_NEAR((ndc.x + 1) / 2, vp.x, 1e-4) << c.name;
        EXPECT_NEAR((ndc.y + 1) / 2, vp.y, 1e-4) << c.name;
    }
    // Without perspective the origin moves with the pixel while the direction stays the same. The
    // upper-left pixel starts at (-10, 5) on the near plane, z = -10 + 0.3.
    const Ray ray = cam->ScreenPointToRay({0, 100, 0});
    expectNear(ray.origin, {-10, 5, -9.7f}, "ortho ray origin");
    expectNear(ray.direction, {0, 0, 1}, "ortho rays run along the view");
}

TEST(Camera, TurnedCameraLooksWhereItsNodePoints) {
    velmo::test::HostApp host(screen(200, 100));
    // Looking straight down from 10 up: the top of the picture is world +z.
    auto cam = cameraAt({0, 10, 0}, {90, 0, 0});
    cam->SetFieldOfView(90);
    // The ground is 10 below, so the view reaches 10 up and 20 sideways: 5 / 20 + 0.5 = 0.75 here,
    // and 10 / 40 + 0.5 = 0.75 for the +x point.
    expectNear(cam->WorldToViewportPoint({0, 0, 5}), {0.5f, 0.75f, 10},
               "ahead on the ground is up in the picture");
    expectNear(cam->WorldToViewportPoint({10, 0, 0}), {0.75f, 0.5f, 10}, "+x is to the right");
    const Ray ray = cam->ScreenPointToRay({100, 50, 0});
    expectNear(ray.direction, {0, -1, 0}, "the centre ray points down");
    // Round trips at arbitrary turns.
    auto node = cam->NodePtr();
    // Moving the node after the camera has been used checks that the mapping follows the node's
    // present transform.
    node->SetLocalEulerAngles({33, -71, 12});
    node->SetLocalPosition({4, 5, 6});
    // Depths stay above zero: at depth 0 a perspective camera maps each pixel to its own position,
    // and no way back exists.
    for (const Vector3 s : {Vector3{0, 0, 1}, Vector3{200, 100, 50}, Vector3{37, 81, 3.5f}}) {
        expectNear(cam->WorldToScreenPoint(cam->ScreenToWorldPoint(s)), s, fmt::format("{}", s), 2e-3f);
        cam->SetOrthographic(true);
        expectNear(cam->WorldToScreenPoint(cam->ScreenToWorldPoint(s)), s, fmt::format("ortho {}", s), 2e-3f);
        // Back to perspective, or the next point's first check would run orthographic.
        cam->SetOrthographic(false);
    }
}

TEST(Camera, AspectFollowsTheScreenAndTheViewportRect) {
    velmo::test::HostApp host(screen(300, 100));
    auto cam = cameraAt({});
    EXPECT_FLOAT_EQ(cam->Aspect(), 3);
    host.app->SetScreenSize(100, 200);
    EXPECT_FLOAT_EQ(cam->Aspect(), 0.5f);
    // One bad dimension rejects the whole call: the width stays 100, and the pixel rect below
    // still has height 200.
    host.app->SetScreenSize(0, 50);  // ignored
    EXPECT_EQ(Screen::Width(), 100);

    // The rect is in fractions of the screen: x 0.5 * 100 = 50 and width 0.5 * 100 = 50 over the
    // full 200 high, so the aspect becomes 50 / 200 = 0.25.
    cam->SetViewportRect({0.5f, 0, 0.5f, 1});
    EXPECT_EQ(cam->PixelRect(), (Rect{50, 0, 50, 200}));
    EXPECT_EQ(cam->PixelWidth(), 50);
    EXPECT_FLOAT_EQ(cam->Aspect(), 0.25f);
    expectNear(cam->ViewportToScreenPoint({0, 0, 1}), {50, 0, 1}, "the picture starts mid-screen");
    expectNear(cam->ScreenToViewportPoint({75, 100, 1}), {0.5f, 0.5f, 1}, "its centre");

    // A set aspect overrides the derived one until ResetAspect, which goes back to the pixel rect.
    cam->SetAspect(2);
    EXPECT_FLOAT_EQ(cam->Aspect(), 2);
    cam->ResetAspect();
    EXPECT_FLOAT_EQ(cam->Aspect(), 0.25f);
}

TEST(Camera, MainCameraAndDepthOrder) {
    velmo::test::HostApp host;
    EXPECT_EQ(Camera::Main(), nullptr);
    auto plain = cameraAt({});
    plain->SetDepth(5);
    EXPECT_EQ(Camera::Main(), nullptr) << "a camera is main only when marked";
    auto first = cameraAt({});
    first->NodePtr()->SetTag(Camera::MainCameraTag);
    first->SetDepth(-1);
    auto second = cameraAt({});
    second->NodePtr()->SetTag(Camera::MainCameraTag);
    // `first` has the lower depth and was also created earlier, so this check does not tell which
    // of the two decides.
    EXPECT_EQ(Camera::Main(), first);
    // A disabled camera and a camera on an inactive node are both passed over, and each counts
    // again once restored.
    first->SetEnabled(false);
    EXPECT_EQ(Camera::Main(), second);
    first->SetEnabled(true);
    first->NodePtr()->SetActive(false);
    EXPECT_EQ(Camera::Main(), second);
    first->NodePtr()->SetActive(true);
    EXPECT_EQ(Camera::Main(), first);

    // Listing does not need the tag. The order is by rising depth, so the untagged camera at 5
    // comes last although it was created first.
    auto all = Camera::AllCameras();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], second);
    EXPECT_EQ(all[2], plain);

    // Copies keep their settings.
    plain->SetOrthographic(true);
    plain->SetCullingMask(1 << 5);
    auto copy = SceneNode::Instantiate(*plain->NodePtr())->GetComponent<Camera>();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Orthographic());
    EXPECT_EQ(copy->CullingMask(), 1 << 5);
    EXPECT_EQ(copy->Depth(), 5);
}

TEST(Screen, SizeAndDensityFromTheApplication) {
    // No HostApp is alive yet, so these are the defaults that Screen gives without an application.
    EXPECT_EQ(Screen::Width(), 1280);
    EXPECT_EQ(Screen::Height(), 720);
    EXPECT_EQ(Screen::Dpi(), 320);
    {
        velmo::test::HostApp host(screen(640, 480, 160));
        EXPECT_EQ(Screen::Width(), 640);
        EXPECT_EQ(Screen::Height(), 480);
        EXPECT_EQ(Screen::Dpi(), 160);
    }
    {
        // The size is taken or refused as a pair: width 0 also discards the valid 480. The density
        // is judged on its own, and -1 gives 320.
        velmo::test::HostApp host(screen(0, 480, -1));
        EXPECT_EQ(Screen::Width(), 1280) << "a bad size falls back to the default";
        EXPECT_EQ(Screen::Height(), 720);
        EXPECT_EQ(Screen::Dpi(), 320);
    }
}

}  // namespace
