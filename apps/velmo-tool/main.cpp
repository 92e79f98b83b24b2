// velmo-tool: build and inspect content and data (update file lists, bundles,
// save archives, packets). Each area adds its subcommands in its own file.
#include <CLI/CLI.hpp>

#include "apps/velmo-tool/ToolCommands.h"

int main(int argc, char** argv) {
    CLI::App app{"velmo-tool: build and inspect Velmo content and data"};
    app.set_version_flag("--version", std::string("velmo-tool ") + VELMO_VERSION);
    app.require_subcommand(1);
    int status = 0;
    for (const auto& add : velmo::tool::Commands()) add(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return status;
}
