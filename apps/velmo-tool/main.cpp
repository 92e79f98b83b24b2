// velmo-tool: build and inspect content and data (update file lists, bundles,
// save archives, packets). Each area adds its subcommands in its own file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "apps/velmo-tool/ToolCommands.h"

int main(int argc, char** argv) {
    CLI::App app{"velmo-tool: build and inspect Velmo content and data"};
    app.set_version_flag("--version", std::string("velmo-tool ") + VELMO_VERSION);
    app.require_subcommand(1);
    int status = 0;
    for (const auto& add : velmo::tool::Commands()) add(app, status);
    // Commands report their own errors; whatever still escapes one is a message
    // and a status too, never an abort: 2 for input the tool cannot take,
    // 1 for everything else (files, memory).
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a malformed command line is bad input.
        return app.exit(e) == 0 ? 0 : 2;
    } catch (const std::logic_error& e) {
        std::fprintf(stderr, "velmo-tool: bad input: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo-tool: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "velmo-tool: unknown error\n");
        return 1;
    }
    return status;
}
