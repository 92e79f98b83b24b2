// Scene hot paths against the code a user would write instead:
//   world position 10 levels deep after the root moved   vs the same matrix product in GLM
//                                                         (translate * rotate * scale, and
//                                                         the local matrix built directly)
//   FindRecursive over 10,000 nodes                      vs a plain depth-first loop

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Application.h"
#include "host/scene/SceneNode.h"
#include "velmo_stage/StageExtension.h"

using namespace Tech::Velmo;
using Host::SceneNode;

namespace {

constexpr int kLevels = 10;

struct Level {
    Host::Vector3 position;
    Host::Vector3 euler;
    Host::Vector3 scale;
};

// Every level moved, turned about all three axes and scaled, so no product is trivial.
std::vector<Level> levels() {
    std::vector<Level> out;
    for (int i = 0; i < kLevels; ++i)
        out.push_back({{1.0f + i, 0.5f * i, -0.25f * i},
                       {5.0f + i, 10.0f + 3 * i, 15.0f - i},
                       {1.0f + 0.01f * i, 1.0f - 0.01f * i, 1.0f}});
    return out;
}

struct GlmLevel {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

std::vector<GlmLevel> glmLevels() {
    std::vector<GlmLevel> chain;
    for (const auto& l : levels()) {
        // z, then x, then y, as the scene's Euler angles are applied.
        const glm::quat q = glm::angleAxis(glm::radians(l.euler.y), glm::vec3(0, 1, 0)) *
                            glm::angleAxis(glm::radians(l.euler.x), glm::vec3(1, 0, 0)) *
                            glm::angleAxis(glm::radians(l.euler.z), glm::vec3(0, 0, 1));
        chain.push_back({{l.position.x, l.position.y, l.position.z}, q, {l.scale.x, l.scale.y, l.scale.z}});
    }
    return chain;
}

glm::vec3 glmWorldPosition(const std::vector<GlmLevel>& chain) {
    glm::mat4 world(1.0f);
    for (const auto& l : chain)
        world = world *
                glm::scale(glm::translate(glm::mat4(1.0f), l.position) * glm::mat4_cast(l.rotation), l.scale);
    return glm::vec3(world[3]);
}

void BM_WorldPositionAfterRootMoved_Velmo(benchmark::State& state) {
    Host::Application app;
    std::vector<std::shared_ptr<SceneNode>> chain;
    SceneNode* parent = nullptr;
    for (const auto& l : levels()) {
        auto n = SceneNode::Create("n", parent);
        n->SetLocalPosition(l.position);
        n->SetLocalEulerAngles(l.euler);
        n->SetLocalScale(l.scale);
        chain.push_back(n);
        parent = n.get();
    }
    SceneNode& root = *chain.front();
    const SceneNode& leaf = *chain.back();
    // Both sides must compute the same thing.
    const glm::vec3 expected = glmWorldPosition(glmLevels());
    const Host::Vector3 got = leaf.Position();
    if (glm::length(expected - glm::vec3(got.x, got.y, got.z)) > 1e-3f) {
        state.SkipWithError("the scene and GLM disagree on the world position");
        return;
    }
    float x = 0;
    for (auto _ : state) {
        x += 0.001f;
        root.SetLocalPosition({x, 0, 0});
        benchmark::DoNotOptimize(leaf.Position());
    }
}
BENCHMARK(BM_WorldPositionAfterRootMoved_Velmo);

void BM_WorldPositionAfterRootMoved_GLM(benchmark::State& state) {
    std::vector<GlmLevel> chain = glmLevels();
    float x = 0;
    for (auto _ : state) {
        x += 0.001f;
        chain[0].position = {x, 0, 0};
        benchmark::DoNotOptimize(chain.data());
        benchmark::DoNotOptimize(glmWorldPosition(chain));
    }
}
BENCHMARK(BM_WorldPositionAfterRootMoved_GLM);

// The stronger peer: each local matrix built from the quaternion's matrix with
// scaled columns and the position, one product per level.
void BM_WorldPositionAfterRootMoved_GLMDirectTRS(benchmark::State& state) {
    std::vector<GlmLevel> chain = glmLevels();
    float x = 0;
    for (auto _ : state) {
        x += 0.001f;
        chain[0].position = {x, 0, 0};
        benchmark::DoNotOptimize(chain.data());
        glm::mat4 world(1.0f);
        for (const auto& l : chain) {
            glm::mat4 local = glm::mat4_cast(l.rotation);
            local[0] *= l.scale.x;
            local[1] *= l.scale.y;
            local[2] *= l.scale.z;
            local[3] = glm::vec4(l.position, 1.0f);
            world = world * local;
        }
        benchmark::DoNotOptimize(glm::vec3(world[3]));
    }
}
BENCHMARK(BM_WorldPositionAfterRootMoved_GLMDirectTRS);

// A root with 100 children of 99 children each: 10,000 descendants. The
// searched name is the last one a depth-first walk reaches.
struct Forest {
    Host::Application app;
    std::shared_ptr<SceneNode> root = SceneNode::Create("root");
    Forest() {
        for (int i = 0; i < 100; ++i) {
            auto branch = SceneNode::Create("branch_" + std::to_string(i), root.get());
            for (int j = 0; j < 99; ++j)
                SceneNode::Create(i == 99 && j == 98 ? "target" : "leaf_" + std::to_string(i * 100 + j),
                                  branch.get());
        }
    }
};

void BM_FindRecursive10k_Velmo(benchmark::State& state) {
    Forest f;
    for (auto _ : state)
        benchmark::DoNotOptimize(Stage::StageExtension::FindRecursive(f.root.get(), "target"));
}
BENCHMARK(BM_FindRecursive10k_Velmo);

void BM_FindRecursive10k_VelmoPredicate(benchmark::State& state) {
    Forest f;
    for (auto _ : state)
        benchmark::DoNotOptimize(Stage::StageExtension::FindRecursive(
            f.root.get(), [](const SceneNode& n) { return n.Name() == "target"; }));
}
BENCHMARK(BM_FindRecursive10k_VelmoPredicate);

SceneNode* plainDepthFirst(const SceneNode& n, std::string_view name) {
    for (const auto& child : n.Children()) {
        if (child->Name() == name) return child.get();
        if (SceneNode* found = plainDepthFirst(*child, name)) return found;
    }
    return nullptr;
}

void BM_FindRecursive10k_PlainLoop(benchmark::State& state) {
    Forest f;
    for (auto _ : state) benchmark::DoNotOptimize(plainDepthFirst(*f.root, "target"));
}
BENCHMARK(BM_FindRecursive10k_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
