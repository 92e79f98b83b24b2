#include "velmo_stage/Utils/StageUtils.h"

#include <vector>

namespace Tech::Velmo::Stage::Utils {

using ::Tech::Velmo::Logger::Log;

StageUtils::NodePtr StageUtils::FindSceneNode(std::string_view name, bool required) {
    auto node = SceneNode::Find(name);
    if (!node && required) Log::Error("Cannot find SceneNode : " + std::string(name));
    return node;
}

StageUtils::NodePtr StageUtils::FindSceneNode(const SceneNode* t, std::string_view name, bool required) {
    // A null parent counts as a miss, and the log line then names it "null".
    NodePtr node = t ? t->FindChild(name) : nullptr;
    if (!node && required) Log::Error("Cannot find SceneNode : " + std::string(name) + " at " + (t ? t->Name() : std::string("null")));
    return node;
}

std::string StageUtils::GetFullName(const SceneNode* tf) {
    if (!tf) return {};
    // Parents are reached from the node upwards, so the chain is collected first and read
    // backwards: Arm, Body, Root becomes "Root.Body.Arm". A null node gives an empty string.
    std::vector<const SceneNode*> chain;
    for (const SceneNode* n = tf; n; n = n->Parent()) chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out += '.';
        out += (*it)->Name();
    }
    return out;
}

std::string StageUtils::TextForm(const SceneNode& node) { return node.Name() + " (SceneNode)"; }

}  // namespace Tech::Velmo::Stage::Utils
