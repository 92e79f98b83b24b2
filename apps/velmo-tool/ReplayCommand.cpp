// velmo-tool replay inspect FILE: a session recording as JSON lines.
// velmo-tool replay diff A B: the first frame where two recordings differ.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "apps/velmo-tool/ToolCommands.h"
#include "host/core/SessionFile.h"

namespace {

using namespace Tech::Velmo::Host;
using Json = nlohmann::ordered_json;

// Adds a replay command with two subcommands that read recordings through Session::ReadFile. One
// reduces a recording to JSON lines on standard output; the other steps through two recordings
// frame by frame, rebuilding each one's scene state, and stops at the first mismatch. Failures and
// differences both surface as 1 in the status reference passed at registration, and nothing here
// resets it.
void printLine(const Json& j) {
    // The replace handler matters because dump throws on invalid UTF-8 by default; here bad bytes
    // become replacement characters.
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// When reading throws, the assignment never happens, so out keeps its old contents and callers
// must stop on false.
bool load(const std::string& path, Session::Recording& out, int& status) {
    try {
        out = Session::ReadFile(path);
        return true;
    } catch (const std::exception& e) {
        fmt::print(stderr, "velmo-tool: replay: {0}: {1}\n", path, e.what());
        status = 1;
        return false;
    }
}

void inspect(const std::string& path, int& status) {
    Session::Recording rec;
    if (!load(path, rec, status)) return;
    // With exceptions off, malformed text yields a discarded value, and the raw header is then
    // printed as a JSON string.
    Json header = Json::parse(rec.header, nullptr, false);
    if (header.is_discarded()) header = rec.header;
    printLine(Json{{"header", header}, {"version", Session::Version}, {"ended", rec.ended}, {"cut", rec.cut}});
    Json env = Json::object();
    // An unset value becomes null, which keeps it distinct from an empty string.
    for (const auto& [name, value] : rec.env) env[name] = value ? Json(*value) : Json(nullptr);
    std::uint64_t dataBytes = 0;
    for (const auto& f : rec.dataFiles) dataBytes += f.bytes.size();
    printLine(Json{{"frames", rec.lastFrame}, {"dataFiles", rec.dataFiles.size()}, {"dataBytes", dataBytes}, {"env", env}});
    // Per frame, the bytes of each kind of input.
    std::map<std::uint64_t, std::map<std::string, std::uint64_t>> perFrame;
    // Header, data file, environment and end chunks are left out, as are frames past lastFrame.
    // Chunks of one kind add up: 10 and 5 bytes in the same frame give 15.
    for (const auto& s : rec.sizes)
        if (s.kind != Session::ChunkKind::Header && s.kind != Session::ChunkKind::DataFile && s.kind != Session::ChunkKind::Env &&
            s.kind != Session::ChunkKind::End && s.frame <= rec.lastFrame)
            perFrame[s.frame][std::string(Session::KindName(s.kind))] += s.bytes;
    for (const auto& [frame, kinds] : perFrame) {
        Json line{{"frame", frame}};
        for (const auto& [kind, bytes] : kinds) line[kind] = bytes;
        printLine(line);
    }
    // Where answers first arrive.
    Json first = Json::object();
    // Only the first call for a kind is kept, so the result follows the order of the recorded
    // lists, not the smallest frame number.
    auto note = [&first](const char* kind, std::uint64_t frame) {
        if (!first.contains(kind)) first[kind] = frame;
    };
    for (const auto& s : rec.sockets)
        if (s.kind != Session::ChunkKind::SocketText) note(s.kind == Session::ChunkKind::SocketConnect ? "connect" : "socket", s.frame);
    for (const auto& w : rec.web) note("web", w.frame);
    for (const auto& p : rec.platform) note("platform", p.frame);
    for (const auto& i : rec.inputs) note("input", i.frame);
    printLine(Json{{"firstAnswers", first}});
}

// The missing case is unquoted, so it can't be confused with an empty string, shown as "".
std::string shown(const std::string* s) { return s ? "\"" + *s + "\"" : std::string("nothing"); }

void diff(const std::string& a, const std::string& b, int& status) {
    Session::Recording ra, rb;
    if (!load(a, ra, status) || !load(b, rb, status)) return;
    // These point into the recordings' digest lists, which must stay unmodified while the maps are
    // used. If a frame repeats, its last digest wins.
    std::unordered_map<std::uint64_t, const Session::DigestRecord*> da, db;
    for (const auto& d : ra.digests) da[d.frame] = &d;
    for (const auto& d : rb.digests) db[d.frame] = &d;
    // Digests carry scene changes, so these maps accumulate across frames and must not be cleared
    // inside the loop.
    std::map<std::string, std::string> sa, sb;
    const std::uint64_t last = std::max(ra.lastFrame, rb.lastFrame);
    auto report = [&](std::uint64_t frame, const std::string& what, const std::string* va, const std::string* vb) {
        fmt::print("frame {0}: {1}: A {2}, B {3}\n", frame, what, shown(va), shown(vb));
        status = 1;
    };
    auto inputsAt = [](const Session::Recording& r, std::uint64_t frame) {
        std::vector<std::string> out;
        for (const auto& i : r.inputs)
            if (i.frame == frame) out.push_back(fmt::format("{}", static_cast<int>(i.input.kind)));
        return out;
    };
    for (std::uint64_t frame = 1; frame <= last; ++frame) {
        // Reached only once all shared frames have matched. With 10 frames in A and 12 in B, frame
        // 11 reports that A ends at frame 10.
        if (frame > ra.lastFrame || frame > rb.lastFrame) {
            fmt::print("frame {0}: {1} ends at frame {2}\n", frame, frame > ra.lastFrame ? "A" : "B", std::min(ra.lastFrame, rb.lastFrame));
            status = 1;
            return;
        }
        if (inputsAt(ra, frame) != inputsAt(rb, frame)) {
            fmt::print("frame {0}: input differs\n", frame);
            status = 1;
            return;
        }
        // A frame without a digest leaves that side's scene as it was.
        const auto* x = da.count(frame) ? da[frame] : nullptr;
        const auto* y = db.count(frame) ? db[frame] : nullptr;
        for (const auto& [d, s] : {std::pair{x, &sa}, std::pair{y, &sb}})
            if (d)
                for (const auto& [k, v] : d->scene) {
                    if (v) (*s)[k] = *v;
                    else s->erase(k);
                }
        // This pass finds keys that B lacks or holds with another value, so the next one need only
        // look for keys missing from A.
        for (const auto& [k, v] : sa) {
            auto it = sb.find(k);
            if (it == sb.end() || it->second != v) return report(frame, "scene " + k, &v, it == sb.end() ? nullptr : &it->second);
        }
        for (const auto& [k, v] : sb)
            if (!sa.count(k)) return report(frame, "scene " + k, nullptr, &v);
        // Stands in for the lists of an absent digest, which therefore compares equal to one with
        // empty lists.
        static const std::vector<std::string> none;
        for (const auto& [part, la, lb] : {std::tuple{"message", x ? &x->messages : &none, y ? &y->messages : &none},
                                           std::tuple{"log line", x ? &x->logs : &none, y ? &y->logs : &none}}) {
            // Runs to the longer list: if A has two messages and B the same two plus another, #3
            // is reported with A as nothing.
            for (std::size_t i = 0; i < std::max(la->size(), lb->size()); ++i) {
                const std::string* va = i < la->size() ? &(*la)[i] : nullptr;
                const std::string* vb = i < lb->size() ? &(*lb)[i] : nullptr;
                if (va && vb && *va == *vb) continue;
                return report(frame, fmt::format("{} #{}", part, i + 1), va, vb);
            }
        }
    }
    fmt::print("the recordings agree on all {0} frames\n", last);
}

void addReplayCommands(CLI::App& app, int& status) {
    CLI::App* replay = app.add_subcommand("replay", "Inspect and compare session recordings (velmo-client --record)");
    replay->require_subcommand(1);
    // The callback runs during parsing, after this function has returned, so it shares ownership
    // of the string the option writes to. The status variable is held by reference and must
    // outlive the app's parsing.
    auto file = std::make_shared<std::string>();
    CLI::App* ins = replay->add_subcommand("inspect", "A recording as JSON lines: header, frames, per-frame input sizes, first answers");
    ins->add_option("FILE", *file, "the recording")->required();
    ins->callback([file, &status] { inspect(*file, status); });
    auto files = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App* dif = replay->add_subcommand("diff", "The first frame where two recordings differ, and how (exit 1 when they do)");
    dif->add_option("A", files->first, "a recording")->required();
    dif->add_option("B", files->second, "another recording")->required();
    dif->callback([files, &status] { diff(files->first, files->second, status); });
}

}  // namespace

VELMO_TOOL_COMMAND(addReplayCommands);
