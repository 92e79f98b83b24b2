#pragma once
// Subcommands register themselves here: each area's file defines a function
// that adds its subcommands to the app, and a VELMO_TOOL_COMMAND line.
// A subcommand's callback sets `status` to the process's exit status.

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace velmo::tool {

using AddCommand = std::function<void(CLI::App& app, int& status)>;

inline std::vector<AddCommand>& Commands() {
    static std::vector<AddCommand> commands;
    return commands;
}

struct CommandRegistrar {
    explicit CommandRegistrar(AddCommand add) { Commands().push_back(std::move(add)); }
};

}  // namespace velmo::tool

#define VELMO_TOOL_COMMAND(fn) \
    static const ::velmo::tool::CommandRegistrar velmoToolCommand_##fn { fn }
