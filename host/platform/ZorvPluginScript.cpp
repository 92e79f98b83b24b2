#include "host/platform/ZorvPluginScript.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/core/StrictJson.h"
#include "host/platform/ZorvPlugin.h"

namespace Tech::Velmo::Host {

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& where, std::string_view what) {
    throw ZorvScriptError(fmt::format("platform script: {0}: {1}", where, what));
}

std::string text(const json& v, const std::string& where) {
    if (!v.is_string()) fail(where, "must be a string");
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() > ZorvPluginScript::MaxTextBytes)
        fail(where, fmt::format("longer than {0} bytes", ZorvPluginScript::MaxTextBytes));
    return s;
}

ZorvScriptAnswer readAnswer(const json& v, const ZorvPlugin::MethodInfo& method, const std::string& where) {
    if (!v.is_object()) fail(where, "an answer must be an object");
    ZorvScriptAnswer a;
    a.Answer = std::string(method.DefaultAnswer);
    for (const auto& [key, value] : v.items()) {
        const std::string at = where + "." + key;
        if (key == "answer") a.Answer = text(value, at);
        else if (key == "result") a.Result = text(value, at);
        else if (key == "payload") a.Payload = text(value, at);
        else if (key == "third") a.Third = text(value, at);
        else if (key == "delay") {
            if (!value.is_number()) fail(at, "must be a number of seconds");
            a.Delay = value.get<double>();
            if (!std::isfinite(a.Delay) || a.Delay < 0 || a.Delay > ZorvPluginScript::MaxDelaySeconds)
                fail(at, fmt::format("must be from 0 to {0} seconds", ZorvPluginScript::MaxDelaySeconds));
        } else
            fail(at, "unknown key (answer, result, payload, third, delay)");
    }
    if (a.Answer.empty()) fail(where, fmt::format("{0} has no answer of its own: name one with \"answer\"", method.Name));
    if (ZorvPlugin::AnswerArity(a.Answer) == 0)
        fail(where + ".answer", fmt::format("the callback interface has no method {0}", a.Answer));
    return a;
}

ZorvScriptStep readStep(const json& v, const ZorvPlugin::MethodInfo& method, const std::string& where) {
    if (!v.is_object()) fail(where, "a step must be an object");
    ZorvScriptStep step;
    for (const auto& [key, value] : v.items()) {
        const std::string at = where + "." + key;
        if (key == "answers") {
            if (!value.is_array()) fail(at, "must be an array");
            if (value.size() > ZorvPluginScript::MaxAnswersPerStep)
                fail(at, fmt::format("more than {0} answers", ZorvPluginScript::MaxAnswersPerStep));
            for (std::size_t i = 0; i < value.size(); ++i)
                step.Answers.push_back(readAnswer(value[i], method, fmt::format("{0}[{1}]", at, i)));
        } else if (key == "returns") {
            if (!value.is_boolean()) fail(at, "must be true or false");
            if (method.Returns != AndroidType::Bool) fail(at, fmt::format("{0} gives no boolean", method.Name));
            step.Returns = value.get<bool>();
        } else if (key == "error") {
            step.Error = text(value, at);
        } else
            fail(at, "unknown key (answers, returns, error)");
    }
    return step;
}

}  // namespace

ZorvPluginScript ZorvPluginScript::Parse(std::string_view source) {
    if (source.size() > MaxScriptBytes) fail("file", fmt::format("larger than {0} bytes", MaxScriptBytes));
    // Deep nesting, NUL bytes and repeated members are refused while parsing.
    std::string why;
    json root = StrictJson::Parse(source, why, MaxDepth);
    if (!why.empty()) fail("file", why.starts_with("not JSON") ? "not valid JSON" + why.substr(8) : why);
    if (!root.is_object()) fail("file", "must be an object of plug-in methods");
    ZorvPluginScript script;
    for (const auto& [name, value] : root.items()) {
        const auto* method = ZorvPlugin::FindMethod(name);
        if (!method) fail(name, "the plug-in has no such method");
        auto& steps = script.Methods[name];
        if (value.is_array()) {
            if (value.empty()) fail(name, "needs at least one step");
            if (value.size() > MaxStepsPerMethod) fail(name, fmt::format("more than {0} steps", MaxStepsPerMethod));
            for (std::size_t i = 0; i < value.size(); ++i)
                steps.push_back(readStep(value[i], *method, fmt::format("{0}[{1}]", name, i)));
        } else {
            steps.push_back(readStep(value, *method, name));
        }
    }
    return script;
}

ZorvPluginScript ZorvPluginScript::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ZorvScriptError("platform script: cannot open " + path);
    std::string source;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        source.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (source.size() > MaxScriptBytes)
            throw ZorvScriptError(fmt::format("platform script: {0} is larger than {1} bytes", path, MaxScriptBytes));
    }
    try {
        return Parse(source);
    } catch (const ZorvScriptError& e) {
        throw ZorvScriptError(path + ": " + e.what());
    }
}

const ZorvScriptStep* ZorvPluginScript::StepFor(std::string_view method, std::size_t callIndex) const {
    auto it = Methods.find(method);
    if (it == Methods.end() || it->second.empty()) return nullptr;
    return &it->second[std::min(callIndex, it->second.size() - 1)];
}

std::string ZorvPluginScript::ToJson() const {
    json root = json::object();
    for (const auto& [name, steps] : Methods) {
        json list = json::array();
        const auto* method = ZorvPlugin::FindMethod(name);
        for (const auto& s : steps) {
            json step = json::object();
            json answers = json::array();
            for (const auto& a : s.Answers)
                answers.push_back(
                    {{"answer", a.Answer}, {"result", a.Result}, {"payload", a.Payload}, {"third", a.Third}, {"delay", a.Delay}});
            step["answers"] = std::move(answers);
            if (method && method->Returns == AndroidType::Bool) step["returns"] = s.Returns;
            if (s.Error) step["error"] = *s.Error;
            list.push_back(std::move(step));
        }
        root[name] = std::move(list);
    }
    // Texts come from parsed JSON, so they are valid UTF-8; replace anyway rather than throw.
    return root.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace Tech::Velmo::Host
