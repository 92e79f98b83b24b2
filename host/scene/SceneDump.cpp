/*
 * Turns the loaded scenes into indented JSON text and can write that text to a file. ToJson walks
 * the scenes' roots, and node() recurses through the children, passing the dotted name down and
 * the finished JSON up. Destroyed nodes and components are left out, while inactive nodes stay in
 * with their flags. Numbers pass through clean() so that float noise does not show up as
 * differences between dumps.
 */
#include "host/scene/SceneDump.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host/core/Application.h"
#include "host/scene/SceneNode.h"
#include "support/DurableFile.h"

namespace Tech::Velmo::Host {

namespace {
using Json = nlohmann::ordered_json;

// Four decimals, printed in the shortest form ("0.3", not 0.30000001192092896).
double clean(float v) {
    // The JSON library prints NaN and infinity as null.
    if (!std::isfinite(v)) return v;
    const double rounded = std::round(static_cast<double>(v) * 1e4) / 1e4;
    // Drops the sign of a negative zero: -0.00001 rounds to -0, which would print as "-0.0".
    if (rounded == 0) return 0;
    // Going back through float drops digits a float cannot hold: 123456.789 rounds to 123456.7891
    // as a double, but its shortest float text is "123456.79".
    const std::string text = fmt::format("{}", static_cast<float>(rounded));
    double out = rounded;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

Json vec(const Vector3& v) {
    return Json::array({clean(v.x), clean(v.y), clean(v.z)});
}

Json angles(Vector3 e) {
    // 359.99997 and 0 are the same turn; print the one a reader expects.
    for (float* a : {&e.x, &e.y, &e.z})
        if (std::round(static_cast<double>(*a) * 1e4) / 1e4 >= 360) *a = 0;
    return vec(e);
}

Json node(const SceneNode& n, const std::string& parentName) {
    // Testing for an empty name keeps a leading dot off the roots.
    const std::string fullName = parentName.empty() ? n.Name() : parentName + "." + n.Name();
    // Starts as an explicit array so that a node without components prints [] and not null; the
    // children below do the same.
    Json components = Json::array();
    for (const auto& c : n.Components())
        if (!c->IsDestroyed()) components.push_back(c->ComponentTypeName());
    Json children = Json::array();
    for (const auto& child : n.Children())
        if (!child->IsDestroyed()) children.push_back(node(*child, fullName));
    // The library builds an object only when each entry is a pair that starts with a string; one
    // entry of another shape would turn the whole value into an array. The ordered type keeps the
    // keys as written here.
    return Json{{"name", n.Name()},
                {"fullName", fullName},
                {"active", n.ActiveSelf()},
                {"activeInHierarchy", n.ActiveInHierarchy()},
                {"layer", n.Layer()},
                {"tag", n.Tag()},
                {"position", vec(n.Position())},
                {"rotation", angles(n.EulerAngles())},
                {"scale", vec(n.LossyScale())},
                {"components", std::move(components)},
                {"children", std::move(children)}};
}
}  // namespace

std::string SceneDump::ToJson(const Application& app) {
    Json scenes = Json::array();
    for (const Scene* scene : app.LoadedScenes()) {
        Json nodes = Json::array();
        for (const auto& root : scene->RootNodes())
            if (!root->IsDestroyed()) nodes.push_back(node(*root, ""));
        scenes.push_back(Json{{"name", scene->Name()}, {"nodes", std::move(nodes)}});
    }
    const Json doc{
        {"screen",
         Json{{"width", app.ScreenWidth()}, {"height", app.ScreenHeight()}, {"dpi", clean(app.ScreenDpi())}}},
        {"scenes", std::move(scenes)}};
    // Names are engine strings: replace invalid UTF-8 rather than fail.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool SceneDump::WriteFile(const Application& app, const std::string& path, std::string& error) {
    const std::string text = ToJson(app);
    const auto failure = Support::WriteFileDurably(path, {Support::AsBytes(text)});
    // On success `error` keeps whatever the caller had in it.
    if (!failure) return true;
    switch (failure->Step) {
        case Support::DurableStep::Create: error = fmt::format("cannot create {0}", failure->TempFile); break;
        case Support::DurableStep::Replace:
            error = fmt::format("cannot rename {0} to {1}: {2}", failure->TempFile, path, std::strerror(failure->Errno));
            break;
        default: error = failure->Describe(); break;
    }
    return false;
}

}  // namespace Tech::Velmo::Host
