// velmo-tool data subcommands: CSV tables, localisation texts, the keywords
// filter and resource info lists (the file list of a content update).
//
//   velmo-tool csv parse FILE                 rows as a JSON array of arrays
//   velmo-tool csv build < rows.json          JSON rows to CSV text
//   velmo-tool i18n parse FILE [--prefix P]   JSON object key -> text
//   velmo-tool keywords --words FILE [--replace PATTERN] [TEXT]
//   velmo-tool resinfo FILE... [--json] [--bundle]
//
// Results go to standard output, log records and errors to standard error.
// Exit status: 0 success, 1 a file cannot be read, 2 bad input.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolIO.h"
#include "apps/velmo-tool/ToolLog.h"
#include "velmo_lite/Algo/KeywordsTable.h"
#include "velmo_lite/Data/CSVData.h"
#include "velmo_lite/Data/ResInfo.h"
#include "velmo_lite/Data/ResInfoSet.h"
#include "velmo_lite/I18n/I18nParser.h"
#include "velmo_lite/Logger/Log.h"

namespace {

using Json = nlohmann::ordered_json;
using Tech::Velmo::Data::CSVData;
using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::VelmoLogType;

using velmo::tool::JsonWriter;
using velmo::tool::OutWriter;

// Turns game data files into text on standard output: CSV to JSON and back, localisation entries
// to JSON, keyword matches or replacements, and resource lists. Each callback sends log records to
// standard error, reads its input, and at the first failure sets `status` and returns. Otherwise
// it writes through an OutWriter and ends in finish, which leaves `status` alone when the flush
// succeeds. The csv parse command writes while it is still reading, so it alone has to discard
// buffered output on failure; the others have checked their input before they write.
std::optional<std::vector<std::uint8_t>> readBytes(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::cerr << "velmo-tool: cannot read " << path << ": it is a folder\n";
        return std::nullopt;
    }
    std::string error;
    auto bytes = velmo::tool::ReadFile(path, error);
    if (!bytes) std::cerr << "velmo-tool: cannot read " << path << ": " << error << '\n';
    return bytes;
}

// Standard input, or nullopt after saying why it cannot be read.
std::optional<std::string> readStdin() {
    std::string error;
    auto text = velmo::tool::ReadStdin(error);
    if (!text) std::cerr << "velmo-tool: cannot read standard input: " << error << '\n';
    return text;
}

// Exit status 1 when standard output could not be written.
void finish(OutWriter& out, int& status) {
    // Output is buffered, so a full disk or a closed pipe may show up only at this flush. Every
    // successful path must therefore end here.
    if (out.Flush()) return;
    std::cerr << "velmo-tool: cannot write standard output\n";
    // A non-zero status set earlier is kept, since it names the first cause.
    if (status == 0) status = 1;
}

void addCsv(CLI::App& app, int& status) {
    auto* csv = app.add_subcommand("csv", "Read and write CSV data tables");
    csv->require_subcommand(1);

    auto* parse = csv->add_subcommand("parse", "Print the rows of a CSV file as a JSON array of arrays of strings");
    auto file = std::make_shared<std::string>();
    parse->add_option("FILE", *file, "CSV file (UTF-8, or UTF-16/UTF-32 with a byte-order mark)")->required();
    parse->callback([file, &status] {
        velmo::tool::LogToStderr();
        // Rows are printed as they are read: memory stays at one window of
        // the file whatever its size.
        std::error_code ec;
        // Opening a folder read-only succeeds on Linux and only the later read fails, so it is
        // refused up front with a clear message.
        if (std::filesystem::is_directory(*file, ec)) {
            std::cerr << "velmo-tool: cannot read " << *file << ": it is a folder\n";
            status = 1;
            return;
        }
        const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::cerr << "velmo-tool: cannot read " << *file << ": " << std::strerror(errno) << '\n';
            status = 1;
            return;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        std::string readError;
        // Hands the parser the next bytes of the file. Zero means the end, and a failed read
        // returns zero as well, so `readError` is the only thing that tells the two apart. A read
        // interrupted by a signal is tried again.
        auto read = [fd, &readError](std::uint8_t* buffer, std::size_t size) -> std::size_t {
            for (;;) {
                const ssize_t got = ::read(fd, buffer, size);
                if (got >= 0) return static_cast<std::size_t>(got);
                if (errno == EINTR) continue;
                readError = std::strerror(errno);
                return 0;
            }
        };
        OutWriter out;
        JsonWriter json(out);
        // Declared outside the row callback because the comma state must last from row to row,
        // while `firstCell` starts anew in each. The rows a,b and c thus come out as
        // [["a","b"],["c"]].
        bool firstRow = true;
        try {
            json.Put('[');
            CSVData::ParseCSV(read, [&json, &firstRow](std::span<const std::string> cells) {
                json.Comma(firstRow);
                json.Put('[');
                bool firstCell = true;
                for (const auto& cell : cells) {
                    json.Comma(firstCell);
                    json.String(cell);
                }
                json.Put(']');
            });
        } catch (const std::exception& e) {
            ::close(fd);
            // What is still buffered is dropped; a long file has had rows written already.
            out.Discard();
            std::cerr << "velmo-tool: " << e.what() << '\n';
            status = 2;
            return;
        }
        ::close(fd);
        // Can be checked only after the parser returns, because to the parser a read error looks
        // like the end of the file. Without this test a half-read table would be closed properly
        // and pass for a whole one.
        if (!readError.empty()) {
            out.Discard();
            std::cerr << "velmo-tool: cannot read " << *file << ": " << readError << '\n';
            status = 1;
            return;
        }
        // Written only after both failure checks, so output that was cut short lacks its closing
        // bracket and does not parse as JSON.
        json.Raw("]\n");
        finish(out, status);
    });

    auto* build = csv->add_subcommand("build", "Read a JSON array of arrays of strings on standard input, write CSV");
    // Only `status` is captured, as this command has no options. The rows are checked and
    // collected in full before CSV text is made.
    build->callback([&status] {
        velmo::tool::LogToStderr();
        const auto text = readStdin();
        if (!text) {
            status = 1;
            return;
        }
        const auto parsed = Tech::Velmo::Data::ResInfo::ParseJsonText(*text, 8);
        // Text that cannot be parsed becomes a JSON null, which is not an array, so broken JSON
        // and JSON of the wrong shape share the message and status 2 below.
        const Json in = parsed ? *parsed : Json();
        if (!in.is_array()) {
            std::cerr << "velmo-tool: standard input is not a JSON array of rows\n";
            status = 2;
            return;
        }
        CSVData::Rows rows;
        rows.reserve(in.size());
        for (std::size_t r = 0; r < in.size(); ++r) {
            // Rows are numbered from zero in the messages: a fault in the third row is reported as
            // row 2.
            const Json& row = in[r];
            if (!row.is_array()) {
                std::cerr << "velmo-tool: row " << r << " is not an array of strings\n";
                status = 2;
                return;
            }
            CSVData::Row cells;
            for (const Json& cell : row) {
                // A null keeps its place in the row so that later cells do not shift:
                // ["a",null,"b"] stays three cells wide. Numbers and booleans are refused, not
                // converted, so [1] ends the command with status 2.
                if (cell.is_null()) {
                    cells.emplace_back();  // an absent cell is written as nothing
                } else if (cell.is_string()) {
                    cells.push_back(cell.get<std::string>());
                } else {
                    std::cerr << "velmo-tool: row " << r << " holds a cell that is not a string\n";
                    status = 2;
                    return;
                }
            }
            rows.push_back(std::move(cells));
        }
        // Created only once every row has passed, so a bad row leaves standard output empty.
        OutWriter out;
        out.Write(CSVData::BuildCSV(rows));
        finish(out, status);
    });
}

void addI18n(CLI::App& app, int& status) {
    auto* i18n = app.add_subcommand("i18n", "Read localisation texts");
    i18n->require_subcommand(1);
    auto* parse = i18n->add_subcommand("parse", "Print the entries of a localisation text as a JSON object");
    auto file = std::make_shared<std::string>();
    // Stays empty when --prefix is not given, and the keys are then printed unchanged.
    auto prefix = std::make_shared<std::string>();
    parse->add_option("FILE", *file, "localisation text (UTF-8, or UTF-16/UTF-32 with a byte-order mark)")
        ->required();
    parse->add_option("--prefix", *prefix, "prefix put before every key");
    parse->callback([file, prefix, &status] {
        velmo::tool::LogToStderr();
        const auto bytes = readBytes(*file);
        if (!bytes) {
            status = 1;
            return;
        }
        Tech::Velmo::I18n::I18nParser parser;
        parser.Parse(CSVData::DecodeText(*bytes));
        // Copied into a vector to be sorted by key, so the output order does not depend on the
        // order in which the parser holds its entries.
        std::vector<std::pair<std::string, std::string>> entries(parser.Values.begin(), parser.Values.end());
        std::sort(entries.begin(), entries.end());
        // Sorted keys are unique but for the prefix, which is the same for all.
        OutWriter out;
        JsonWriter json(out);
        json.Put('{');
        bool first = true;
        for (const auto& [k, v] : entries) {
            json.Comma(first);
            // The prefix is joined as it stands, with no separator: "--prefix ui." turns the key
            // "ok" into "ui.ok", while "--prefix ui" gives "uiok".
            json.String(*prefix + k);
            json.Put(':');
            json.String(v);
        }
        json.Raw("}\n");
        finish(out, status);
    });
}

void addKeywords(CLI::App& app, int& status) {
    auto* kw = app.add_subcommand("keywords", "Find (or replace) keywords in a text");
    auto words = std::make_shared<std::string>();
    auto pattern = std::make_shared<std::string>();
    auto text = std::make_shared<std::string>();
    kw->add_option("--words", *words, "file with one keyword per line")->required();
    // The option pointers are kept, not just the values, because the callback has to tell an
    // option that was given an empty value from one that was not given.
    auto* replace = kw->add_option("--replace", *pattern, "print the text with every occurrence replaced by PATTERN");
    auto* textOpt = kw->add_option("TEXT", *text, "the text (standard input when absent)");
    kw->callback([words, pattern, text, replace, textOpt, &status] {
        velmo::tool::LogToStderr();
        const auto bytes = readBytes(*words);
        if (!bytes) {
            status = 1;
            return;
        }
        const std::string wordText = CSVData::DecodeText(*bytes);
        std::vector<std::string> list;
        // Takes one line per turn. When no newline is left, `end` is npos, so substr yields the
        // remainder and a last line without a newline still counts. "a\r\n\nb" gives "a", an empty
        // string and "b"; a newline at the very end adds nothing. Empty lines are passed to the
        // table as empty strings.
        for (std::string_view rest = wordText; !rest.empty();) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            list.emplace_back(line);
        }
        // Built in one go: the table orders each list once, not once per word.
        const Tech::Velmo::Algo::String::KeywordsTable table(list);
        // Counts the argument instead of testing for empty text, so an explicit "" is searched as
        // an empty text and the command does not wait for standard input.
        const bool fromArg = textOpt->count() > 0;
        std::optional<std::string> stdinText;
        // A file on standard input is searched where it lies, not copied first.
        std::optional<velmo::tool::MappedInput> mapped;
        if (!fromArg) {
            // Zero is the descriptor of standard input. Where it cannot be mapped, the text is
            // read whole into `stdinText` instead.
            mapped.emplace(0);
            if (!mapped->Mapped()) {
                stdinText = readStdin();
                if (!stdinText) {
                    status = 1;
                    return;
                }
            }
        }
        // `input` only points into one of the three sources, so `text`, `stdinText` and `mapped`
        // must all live until the last use below. The order of the tests matters: `mapped` is
        // empty when the text came as an argument, and has no text to offer when `stdinText` was
        // filled.
        const std::string_view input = fromArg ? std::string_view(*text)
                                       : stdinText ? std::string_view(*stdinText)
                                                   : mapped->Text();
        OutWriter out;
        // Tested by count, so an empty PATTERN still selects replacement and not the list of
        // matches.
        if (replace->count() > 0) {
            out.Write(table.Replace(input, *pattern));
            // An argument usually has no newline of its own, so one is added for the terminal.
            // Text from standard input gets nothing added, which keeps a filtered file's ending as
            // the replacement left it.
            if (fromArg) out.Put('\n');
            finish(out, status);
            return;
        }
        JsonWriter json(out);
        json.Put('[');
        bool first = true;
        // Written as found: a long text's matches never sit in memory.
        table.ForEachMatch(input, [&](const Tech::Velmo::Algo::String::KeywordsTable::Match& r) {
            json.Comma(first);
            json.Raw("{\"pos\":");
            json.Int(r.Pos);
            json.Raw(",\"length\":");
            json.Int(r.Length);
            json.Raw(",\"keyword\":");
            // The keyword is the one part that is neither fixed text nor a number, so it goes
            // through String to become a proper JSON string.
            json.String(r.Keyword);
            json.Put('}');
        });
        json.Raw("]\n");
        finish(out, status);
    });
}

void addResInfo(CLI::App& app, int& status) {
    auto* res = app.add_subcommand("resinfo", "Print the resource infos of files (the file list of an update)");
    auto files = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    auto bundle = std::make_shared<bool>(false);
    res->add_option("FILE", *files, "files to describe")->required();
    res->add_flag("--json", *json, "print the JSON array instead of the description text");
    res->add_flag("--bundle", *bundle, "list the assets named in each FILE.manifest");
    res->callback([files, json, bundle, &status] {
        velmo::tool::LogToStderr();
        Tech::Velmo::Data::ResInfoSet set;
        for (const auto& f : *files) {
            // The flag applies to the whole command, so one call describes either plain files or
            // bundles, not a mix.
            auto info = *bundle ? Tech::Velmo::Data::ResInfo::FromAssetBundle(f)
                                : Tech::Velmo::Data::ResInfo::FromFile(f);
            // The first file that cannot be read ends the command with nothing printed, even for
            // files already described. A partial list could otherwise be taken for the complete
            // one.
            if (!info) {
                std::cerr << "velmo-tool: cannot read " << f << '\n';
                status = 1;
                return;
            }
            set.Add(*info);
        }
        OutWriter out;
        out.Write(*json ? set.ToString() : set.ToDescText());
        out.Put('\n');
        finish(out, status);
    });
}

// Every group gets the same `status`. The callbacks keep a reference to it and run after this
// function returns, so the caller's variable has to outlive the parse.
void addDataCommands(CLI::App& app, int& status) {
    addCsv(app, status);
    addI18n(app, status);
    addKeywords(app, status);
    addResInfo(app, status);
}

}  // namespace

VELMO_TOOL_COMMAND(addDataCommands);
