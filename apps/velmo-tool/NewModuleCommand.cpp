// velmo-tool new-module NAME DIR: the module project generator, the same as
// `./velmo new-module`, for an installed framework. The template is the one
// installed beside the tool (../share/velmo/module-template), and the next
// steps name the prefix the tool itself runs from.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "apps/velmo-tool/ToolCommands.h"

namespace {

namespace fs = std::filesystem;

// The texts' font: DejaVu Sans (free licence, fonts-dejavu-core), shipped with the project.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The option values, filled in by the command line parser. An empty templateDir means no
// --template was given, so newModule falls back to the installed one.
struct NewModuleArgs {
    std::string name;
    std::string dir;
    std::string templateDir;
};

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, since an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The prefix the tool runs from: bin/velmo-tool -> the folder above bin.
fs::path ownPrefix() {
    // /proc/self/exe links to the running binary: /opt/velmo/bin/velmo-tool gives /opt/velmo after
    // two parent_path steps. An unreadable link gives an empty path.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path().parent_path();
}

// Checks everything it can before the first write, so a refused name, folder, template or font
// leaves the disk untouched. Returns 2 for a bad name, an occupied folder or a missing font, and 1
// for a missing template or a failed write.
int newModule(const NewModuleArgs& args) {
    if (!std::regex_match(args.name, std::regex("[A-Za-z][A-Za-z0-9_]*"))) {
        fmt::print(stderr, "velmo-tool new-module: NAME must be letters, digits and '_', starting with a letter (it names C++ code)\n");
        return 2;
    }
    const fs::path prefix = ownPrefix();
    const fs::path src = args.templateDir.empty() ? prefix / "share/velmo/module-template" : fs::path(args.templateDir);
    std::error_code ec;
    if (!fs::is_directory(src, ec)) {
        fmt::print(stderr, "velmo-tool new-module: the module template {0} is missing\n", src.string());
        return 1;
    }
    const fs::path dir = fs::absolute(args.dir).lexically_normal();
    // A missing folder and an empty one both pass; a plain file at that path is refused like a
    // filled folder.
    if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
        fmt::print(stderr, "velmo-tool new-module: {0} exists and is not empty\n", dir.string());
        return 2;
    }
    if (!fs::exists(kFont, ec)) {
        fmt::print(stderr, "velmo-tool new-module: {0} is missing (./velmo deps installs fonts-dejavu-core)\n", kFont);
        return 2;
    }
    // The list is complete before anything is written, so a target folder inside the template
    // cannot feed its own output back into the walk. Only regular files are listed, so empty
    // template folders are not carried over.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file()) files.push_back(entry.path());
    for (const auto& file : files) {
        // The name goes into paths as well as contents: with NAME Foo, src/@NAME@.cpp becomes
        // src/Foo.cpp under the target.
        const fs::path target = dir / replaceAll(fs::relative(file, src).string(), "@NAME@", args.name);
        fs::create_directories(target.parent_path());
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::ofstream out(target, std::ios::binary);
        out << replaceAll(text.str(), "@NAME@", args.name);
        if (!in || !out) {
            fmt::print(stderr, "velmo-tool new-module: cannot write {0}\n", target.string());
            return 1;
        }
    }
    fs::create_directories(dir / "content/font");
    // Runs after the template, so this font replaces any file of that name the template brought
    // along.
    fs::copy_file(kFont, dir / "content/font/DejaVuSans.ttf", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fmt::print(stderr, "velmo-tool new-module: cannot copy {0}: {1}\n", kFont, ec.message());
        return 1;
    }
    const std::string d = dir.string(), p = prefix.string();
    fmt::print("velmo: wrote the module project {0} in {1}. Next:\n", args.name, d);
    fmt::print("  # the framework is installed in {0} (./velmo install PREFIX to change it)\n", p);
    fmt::print("  cmake -S {0} -B {0}/build -DCMAKE_PREFIX_PATH={1}\n", d, p);
    fmt::print("  cmake --build {0}/build && ctest --test-dir {0}/build\n", d);
    fmt::print("  {1}/bin/velmo-client --install {0}/build/install --frames 60\n", d, p);
    return 0;
}

// The shared args are held by the callback, because parsing happens after this function has
// returned. `status` is held by reference and must live until then.
void addNewModuleCommand(CLI::App& app, int& status) {
    auto args = std::make_shared<NewModuleArgs>();
    CLI::App* cmd = app.add_subcommand("new-module", "Write a game-module project that builds against this installed Velmo");
    cmd->add_option("NAME", args->name, "the module's name (it names C++ code)")->required();
    cmd->add_option("DIR", args->dir, "the project folder to write (missing or empty)")->required();
    cmd->add_option("--template", args->templateDir, "the template folder (default: ../share/velmo/module-template beside the tool)");
    cmd->callback([args, &status]() { status = newModule(*args); });
}

}  // namespace

VELMO_TOOL_COMMAND(addNewModuleCommand);
