// velmo-tool prefs: read and edit a client's preference store.
// velmo-tool inthash: the 32-bit string hash that save files carry.

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>

#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolIO.h"
#include "apps/velmo-tool/ToolPaths.h"
#include "host/core/PlayerPrefs.h"
#include "velmo_lite/Utils/StringUtils.h"

namespace {

using Tech::Velmo::Host::PlayerPrefs;
using velmo::tool::OutWriter;

// Exit status 1 when standard output could not be written.
void finish(OutWriter& out, int& status) {
    if (out.Flush()) return;
    fmt::print(stderr, "velmo-tool: cannot write standard output\n");
    // An earlier failure status is kept.
    if (status == 0) status = 1;
}

const char* kindName(PlayerPrefs::ValueKind kind) {
    switch (kind) {
        case PlayerPrefs::ValueKind::Int: return "int";
        case PlayerPrefs::ValueKind::Float: return "float";
        case PlayerPrefs::ValueKind::String: return "string";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

// One instance serves all the prefs subcommands. They can share key because exactly one of them
// runs per command line; kind stays "string" unless --kind is given.
struct PrefsArgs {
    std::string folder;
    std::string key;
    std::string value;
    std::string kind = "string";
};

void addUtilsCommands(CLI::App& app, int& status) {
    // Parsing and the callbacks happen after this function has returned, so the option targets
    // live on the heap and each callback that needs them holds a share. status is captured by
    // reference and must outlive the parse, as main's variable does.
    auto args = std::make_shared<PrefsArgs>();
    CLI::App* prefs = app.add_subcommand("prefs", "Read and edit a preference store (PlayerPrefs.sqlite)");
    prefs->add_option("--dir", args->folder, "the client's writable folder")->required();
    prefs->require_subcommand(1);

    // Opens the store for each subcommand and must succeed before any other PlayerPrefs call in
    // them. On false the status is already 1, so the callback just returns without Close. A
    // missing last folder is created even for list and get.
    auto open = [args, &status]() {
        try {
            velmo::tool::EnsureFolder(args->folder);
        } catch (const std::exception& e) {
            fmt::print(stderr, "velmo-tool: {0}\n", e.what());
            status = 1;
            return false;
        }
        if (PlayerPrefs::Init(args->folder)) return true;
        status = 1;
        return false;
    };

    prefs->add_subcommand("list", "Print every key, kind and value")->callback([open, &status]() {
        if (!open()) return;
        OutWriter out;
        for (const auto& e : PlayerPrefs::Entries()) {
            out.Write(e.Key);
            out.Put('\t');
            out.Write(kindName(e.Kind));
            out.Put('\t');
            out.Write(e.Text);
            out.Put('\n');
        }
        PlayerPrefs::Close();
        // finish flushes explicitly, since the destructor of out could not report a failed write
        // through status.
        finish(out, status);
    });

    CLI::App* get = prefs->add_subcommand("get", "Print one value");
    get->add_option("key", args->key)->required();
    get->callback([args, open, &status]() {
        if (!open()) return;
        // Tells a missing key, which ends with status 1, from a stored empty text, which prints a
        // blank line and leaves the status alone.
        bool found = false;
        for (const auto& e : PlayerPrefs::Entries()) {
            if (e.Key != args->key) continue;
            fmt::print("{0}\n", e.Text);
            found = true;
        }
        if (!found) {
            fmt::print(stderr, "no key {0}\n", args->key);
            status = 1;
        }
        PlayerPrefs::Close();
    });

    CLI::App* set = prefs->add_subcommand("set", "Store one value");
    set->add_option("key", args->key)->required();
    set->add_option("value", args->value)->required();
    set->add_option("--kind", args->kind, "int, float or string")
        ->check(CLI::IsMember({"int", "float", "string"}));
    set->callback([args, open, &status]() {
        if (!open()) return;
        // std::stoi and std::stof throw on text that does not start with a number, such as "abc",
        // and on values out of range. Catching here gives status 1 and still reaches Close; an
        // escaping exception would skip Close, and main would turn these into status 2.
        try {
            if (args->kind == "int") PlayerPrefs::SetInt(args->key, std::stoi(args->value));
            else if (args->kind == "float") PlayerPrefs::SetFloat(args->key, std::stof(args->value));
            else PlayerPrefs::SetString(args->key, args->value);
        } catch (const std::exception&) {
            fmt::print(stderr, "not a valid {0}: {1}\n", args->kind, args->value);
            status = 1;
        }
        PlayerPrefs::Close();
    });

    CLI::App* del = prefs->add_subcommand("delete", "Remove one key");
    del->add_option("key", args->key)->required();
    // status is not captured here because open carries its own reference to it.
    del->callback([args, open]() {
        if (!open()) return;
        PlayerPrefs::DeleteKey(args->key);
        PlayerPrefs::Close();
    });

    // Shared for the same reason as args: the vector is filled by the parse and read by the
    // callback later.
    auto texts = std::make_shared<std::vector<std::string>>();
    CLI::App* hash = app.add_subcommand("inthash", "Print the 32-bit string hash of each text");
    hash->add_option("text", *texts)->required();
    hash->callback([texts, &status]() {
        OutWriter out;
        for (const auto& t : *texts) {
            out.Write(fmt::format("{0}\t", Tech::Velmo::Utils::StringUtils::IntHash(t)));
            out.Write(t);
            out.Put('\n');
        }
        finish(out, status);
    });
}

}  // namespace

// The registrar is built during static initialization, before main walks Commands(). The list is a
// function-local static, so it exists on first use whichever source file registers first.
VELMO_TOOL_COMMAND(addUtilsCommands);
