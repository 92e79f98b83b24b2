/*
 * The base class keeps the texts and calls these hooks when a change should go to storage; here
 * each hook just appends a line such as "update n=6", in call order.
 */
#pragma once
// A cached text source that records what reaches its backing.

#include <string>
#include <vector>

#include "velmo_lite/Persist/Source/ACacheTextSource.h"

namespace velmo::test {

class RecordingTextSource : public Tech::Velmo::Persist::Source::ACacheTextSource {
public:
    std::vector<std::string> calls;

protected:
    void OnCreate(const std::string& id, const std::string& text) override {
        calls.push_back("create " + id + "=" + text);
    }
    void OnUpdate(const std::string& id, const std::string& text) override {
        calls.push_back("update " + id + "=" + text);
    }
    void OnDelete(const std::string& id) override { calls.push_back("delete " + id); }
};

}  // namespace velmo::test
