// Every subcommand's description in `--help` is written in one style: a
// capital first letter, no closing full stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Merges standard error into the text, so help is found on whichever stream it is printed. The
// result is empty if the command cannot be started.
std::string help(const std::string& command) {
    const std::string cmd = std::string("'") + VELMO_TOOL_PATH + "' " + command + " --help 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

struct Entry {
    std::string name;
    std::string description;
};

// The rows under "Subcommands:".
std::vector<Entry> subcommands(const std::string& text) {
    std::vector<Entry> entries;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // The heading is accepted in either spelling; rows before it, such as options, are
        // ignored.
        if (line.rfind("Subcommands:", 0) == 0 || line.rfind("SUBCOMMANDS:", 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        // Rows are indented, so a blank or unindented line ends the list.
        if (line.empty() || line[0] != ' ') break;
        std::istringstream row(line);
        Entry e;
        row >> e.name;
        // Skips the padding between the name and the description, then takes the rest of the line.
        std::getline(row >> std::ws, e.description);
        entries.push_back(e);
    }
    return entries;
}

TEST(ToolHelp, SubcommandDescriptionsShareOneStyle) {
    // Command paths still to visit, starting with the tool itself as the empty string. Every
    // subcommand found is added with its full path, such as "packet encode", so nested ones are
    // reached too.
    std::vector<std::string> pending = {""};
    int seen = 0;
    while (!pending.empty()) {
        const std::string command = pending.back();
        pending.pop_back();
        for (const auto& e : subcommands(help(command))) {
            ++seen;
            const std::string where = (command.empty() ? "" : command + " ") + e.name;
            // Has to stop the test here, because the checks below read the first and last
            // character.
            ASSERT_FALSE(e.description.empty()) << where;
            EXPECT_TRUE(e.description[0] >= 'A' && e.description[0] <= 'Z') << where << ": " << e.description;
            EXPECT_NE(e.description.back(), '.') << where << ": " << e.description;
            pending.push_back(where);
        }
    }
    // If the help layout changed and no rows were recognised, the loop would pass without checking
    // anything; this minimum catches that.
    EXPECT_GT(seen, 20);
}

}  // namespace
