// velmo-tool save-data subcommands: open a player's data files and archives.
//
//   velmo-tool datafile read FILE [--key HEX | --ucid GUID]    the text of one data file
//   velmo-tool datafile write FILE [--key HEX | --ucid GUID]   standard input as the data file FILE
//   velmo-tool archive key GUID                                 the 16-byte archive key as hex
//   velmo-tool archive init DIR --ver N --ucid GUID [--encrypted]
//   velmo-tool archive encode DIR [--ucid GUID]
//   velmo-tool archive decode DIR
//   velmo-tool archive inspect DIR                              state, identity and files as JSON
//
// A conversion killed part-way is completed by the next encode or decode of
// the folder; inspect shows it as "state": "converting" until then.
//
// Results go to standard output, log records to standard error.
// Exit status: 0 success, 1 failure (the reason is logged).

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolLog.h"
#include "apps/velmo-tool/ToolPaths.h"
#include "support/Hex.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/IOUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Tech::Velmo::Logger::Log;
using Tech::Velmo::Logger::VelmoLogType;
using Tech::Velmo::Utils::ArchiveUtils;
using Tech::Velmo::Utils::IOUtils;
using Tech::Velmo::Utils::PersistUtils;
using Bytes = PersistUtils::Bytes;


// The conversions fail without a word on a missing folder or a file in its place.
bool archiveFolderExists(const std::string& dir) {
    // The error_code form returns false instead of throwing, so a path that can't be examined ends
    // in the same message as a missing one.
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    Log::Error("Archive folder not found : " + dir);
    return false;
}

// Holds the two ways to name a key. An empty string means that option was not given, and with both
// empty the data file is handled without a key.
struct KeyOptions {
    std::string hex, ucid;
};

// CLI11 writes into `k` during parsing, after this function has returned, so the caller must keep
// the object alive until then. The exclusion makes the parser reject a command line with both
// options.
void addKeyOptions(CLI::App* cmd, KeyOptions& k) {
    auto* key = cmd->add_option("--key", k.hex, "the data key as hex digits");
    auto* ucid = cmd->add_option("--ucid", k.ucid, "derive the key from this ucid (a GUID)");
    key->excludes(ucid);
}

// The key chosen on the command line; false when it is malformed.
bool resolveKey(const KeyOptions& k, std::optional<Bytes>& key) {
    // A ucid that gives no key makes the whole call fail, so the caller stops instead of going on
    // without a key.
    if (!k.ucid.empty()) {
        key = ArchiveUtils::GuidToKey(k.ucid);
        return key.has_value();
    }
    // Success with `key` left unset: the callers then pass a null key pointer.
    if (k.hex.empty()) return true;
    // The even length also keeps the inner loop in bounds, since it reads two digits from each
    // even index.
    if (k.hex.size() % 2 != 0) {
        Log::Error("Key must be an even number of hex digits: " + k.hex);
        return false;
    }
    Bytes out;
    for (std::size_t i = 0; i < k.hex.size(); i += 2) {
        unsigned v = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = k.hex[j];
            // Either letter case is accepted, and -1 marks a character that is no hex digit.
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) {
                Log::Error("Key is not hex: " + k.hex);
                return false;
            }
            // The first digit of a pair is the high half: for "1f", v goes 0, then 1, then 1 * 16
            // + 15 = 31.
            v = v * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    // The result is stored once all the digits have passed, so a failure part-way leaves `key` as
    // it was.
    key = std::move(out);
    return true;
}

// Splits a path into the folder and name that PersistUtils takes separately. "saves/a" gives
// {"saves", "a"}, while a bare "a" has an empty parent and gives {".", "a"}.
std::pair<std::string, std::string> splitFile(const std::string& file) {
    const fs::path p(file);
    std::string dir = p.parent_path().string();
    return {dir.empty() ? "." : dir, p.filename().string()};
}

// The callbacks run while the command line is parsed, after this function has returned. The option
// values therefore live in shared pointers that the callbacks copy, while `status` is held by
// reference and must outlive the parse.
void addDatafile(CLI::App& app, int& status) {
    auto* datafile = app.add_subcommand("datafile", "Read and write one save data file");
    datafile->require_subcommand(1);

    auto* read =
        datafile->add_subcommand("read", "Print the text of a data file (its id is the file's name)");
    auto readFile = std::make_shared<std::string>();
    auto readKey = std::make_shared<KeyOptions>();
    read->add_option("FILE", *readFile, "the data file")->required();
    addKeyOptions(read, *readKey);
    read->callback([readFile, readKey, &status] {
        // Logging is redirected before anything can log, so that records don't mix with the text
        // on standard output.
        velmo::tool::LogToStderr();
        std::optional<Bytes> key;
        if (!resolveKey(*readKey, key)) {
            status = 1;
            return;
        }
        const auto [dir, name] = splitFile(*readFile);
        const std::optional<std::string> text = PersistUtils::ReadDataFile(dir, name, key ? &*key : nullptr);
        if (!text) {
            status = 1;
            return;
        }
        // The text goes out as it is, with no newline added, so redirected output holds nothing
        // extra.
        std::cout << *text << std::flush;
        status = 0;
    });

    auto* write = datafile->add_subcommand("write", "Write standard input's text as the data file FILE");
    auto writeFile = std::make_shared<std::string>();
    auto writeKey = std::make_shared<KeyOptions>();
    write->add_option("FILE", *writeFile, "the data file (its folder must exist)")->required();
    addKeyOptions(write, *writeKey);
    write->callback([writeFile, writeKey, &status] {
        velmo::tool::LogToStderr();
        std::optional<Bytes> key;
        if (!resolveKey(*writeKey, key)) {
            status = 1;
            return;
        }
        // Input is gathered in full before the write starts, and not until the key has been
        // accepted. Empty input sets the stream's fail bit, but str() still gives an empty text,
        // which is passed on.
        std::ostringstream in;
        in << std::cin.rdbuf();
        const auto [dir, name] = splitFile(*writeFile);
        status = PersistUtils::WriteDataFile(dir, name, in.str(), key ? &*key : nullptr) ? 0 : 1;
    });
}

// Strips white space at both ends; an absent text gives an empty string, so a missing identity
// file shows up as "". For " 12\n", b stops at index 1 and e at index 3, leaving "12".
std::string trimmed(std::optional<std::string> text) {
    if (!text) return {};
    // The parameter is unsigned because std::isspace is undefined for negative values, which a
    // plain char outside ASCII may have.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    auto b = std::find_if(text->begin(), text->end(), notSpace);
    auto e = std::find_if(text->rbegin(), text->rend(), notSpace).base();
    // In an all-blank text b runs to the end and e to the beginning, so the comparison guards
    // against building a string from a reversed range.
    return b < e ? std::string(b, e) : std::string();
}

// Builds the report without changing the folder. The filesystem calls here use the throwing forms,
// so an unreadable entry ends the report with an exception that the inspect command catches.
Json inspect(const std::string& dir) {
    const fs::path root(dir);
    const std::optional<ArchiveUtils::PendingConversion> pending = ArchiveUtils::PendingConversionOf(dir);
    const bool encrypted = fs::exists(root / ArchiveUtils::CHECK_CODE_FILE);
    const std::string ucid = trimmed(IOUtils::ReadTextFile((root / ArchiveUtils::UCID_FILE).string()));
    std::optional<Bytes> key;
    // A ucid that gives no key leaves this unset, and the regular files of an encrypted archive
    // are then reported as "fail".
    if (encrypted) key = ArchiveUtils::GuidToKey(ucid);
    std::vector<fs::path> files;
    std::size_t staged = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Folders are dropped here, but links are kept whatever they point to. The link test is
        // needed because is_regular_file follows the link and would be false for a dangling one.
        if (!it->is_symlink() && !it->is_regular_file()) continue;
        // Counted before the reserved names are skipped, so a staged file is included in the count
        // even if its name is reserved too.
        if (PersistUtils::IsStagedFileName(name)) ++staged;
        if (PersistUtils::IsReservedFileName(name)) continue;
        // These names are special at the top level alone; a file of the same name in a subfolder
        // is listed like the others.
        if (it.depth() == 0 && ArchiveUtils::IsUnencryptedFile(name)) continue;
        files.push_back(it->path());
    }
    // Directory iteration has no specified order, so sorting makes the output repeatable.
    std::sort(files.begin(), files.end());
    // An explicit array, so that an archive without files prints [] and not null.
    Json list = Json::array();
    for (const fs::path& p : files) {
        std::string check = "plain";
        // Conversions skip links, and so does the check.
        if (fs::is_symlink(p)) {
            list.push_back(Json{{"path", p.lexically_relative(root).generic_string()}, {"size", 0}, {"check", "link"}});
            continue;
        }
        // The check is a trial read with the key, whose text is thrown away. In an unencrypted
        // archive nothing is read and the entry stays "plain".
        if (encrypted)
            check = key && PersistUtils::ReadDataFile(p.parent_path().string(), p.filename().string(), &*key)
                        ? "ok"
                        : "fail";
        // The size is that of the file on disk, not of the text inside it. Paths are relative to
        // the archive and use forward slashes on any platform.
        list.push_back(Json{{"path", p.lexically_relative(root).generic_string()},
                            {"size", fs::file_size(p)},
                            {"check", check}});
    }
    // A pending conversion takes precedence over the check code file, which alone decides between
    // "encrypted" and "plain". The ordered JSON type prints the fields in the order they are
    // added.
    Json out{{"state", pending ? "converting" : encrypted ? "encrypted" : "plain"},
             {"ver", trimmed(IOUtils::ReadTextFile((root / ArchiveUtils::VER_FILE).string()))},
             {"ucid", ucid}};
    // A conversion killed after its commit: the next encode or decode completes it.
    if (pending)
        out["converting"] = Json{{"to", pending->ToEncrypted ? "encrypted" : "plain"},
                                 {"ucid", pending->Ucid},
                                 {"staged", staged}};
    out["files"] = std::move(list);
    return out;
}

void addArchive(CLI::App& app, int& status) {
    auto* archive = app.add_subcommand("archive", "Inspect and convert save archives");
    archive->require_subcommand(1);

    auto* key = archive->add_subcommand("key", "Print the archive key of a ucid as 32 hex digits");
    auto guid = std::make_shared<std::string>();
    key->add_option("GUID", *guid, "the ucid")->required();
    key->callback([guid, &status] {
        velmo::tool::LogToStderr();
        const std::optional<Bytes> k = ArchiveUtils::GuidToKey(*guid);
        if (!k) {
            // An empty ucid gets its message here; for other values this command adds none of its
            // own.
            if (guid->empty()) Log::Error("Parse ucid to guid error. ucid=, error=empty");
            status = 1;
            return;
        }
        std::cout << Tech::Velmo::Support::ToHex(*k) << '\n';
        status = 0;
    });

    auto* init = archive->add_subcommand("init", "Create an archive's identity files");
    struct InitArgs {
        std::string dir, ucid;
        std::int32_t ver = 0;
        bool encrypted = false;
    };
    auto ia = std::make_shared<InitArgs>();
    init->add_option("DIR", ia->dir, "the archive folder")->required();
    init->add_option("--ver", ia->ver, "the archive version")->required();
    init->add_option("--ucid", ia->ucid, "the owner's ucid (a GUID)")->required();
    init->add_flag("--encrypted", ia->encrypted, "create it encrypted (writes check_code)");
    init->callback([ia, &status] {
        velmo::tool::LogToStderr();
        // Refused before anything is written: an encrypted archive needs a ucid that gives a key.
        if (ia->encrypted && !ArchiveUtils::GuidToKey(ia->ucid)) {
            if (ia->ucid.empty()) Log::Error("Parse ucid to guid error. ucid=, error=empty");
            status = 1;
            return;
        }
        // A folder that can't be prepared becomes a logged failure instead of an exception
        // escaping through the parser.
        try {
            velmo::tool::EnsureFolder(ia->dir);
        } catch (const std::exception& e) {
            Log::Error(std::string("Archive init error : ") + e.what());
            status = 1;
            return;
        }
        ArchiveUtils::InitArchivePath(ia->dir, ia->ver, ia->ucid, ia->encrypted);
        const fs::path root(ia->dir);
        // Success is judged by what is on disk after the call: both identity files must be there
        // as regular files.
        bool ok = fs::is_regular_file(root / ArchiveUtils::VER_FILE) &&
                  fs::is_regular_file(root / ArchiveUtils::UCID_FILE);
        // An encrypted archive must also have its check code file, at exactly the expected size.
        // The size is compared, not the content.
        if (ia->encrypted)
            ok = ok && fs::exists(root / ArchiveUtils::CHECK_CODE_FILE) &&
                 fs::file_size(root / ArchiveUtils::CHECK_CODE_FILE) == ArchiveUtils::CHECK_CODE_STR.size();
        status = ok ? 0 : 1;
    });

    auto* encode = archive->add_subcommand("encode", "Encrypt an archive (or re-key it under --ucid)");
    auto ed = std::make_shared<std::string>();
    // The optional tells a missing --ucid from one that was given; the option's function fills it
    // when the option appears.
    auto eu = std::make_shared<std::optional<std::string>>();
    encode->add_option("DIR", *ed, "the archive folder")->required();
    encode->add_option_function<std::string>(
        "--ucid", [eu](const std::string& u) { *eu = u; }, "the new ucid");
    encode->callback([ed, eu, &status] {
        velmo::tool::LogToStderr();
        // The view points into the string owned by `eu`, which the callback keeps alive throughout
        // the conversion.
        const std::optional<std::string_view> ucid =
            *eu ? std::optional<std::string_view>(**eu) : std::nullopt;
        // The folder test comes first and short-circuits, so a missing folder is logged and no
        // conversion is attempted.
        status = archiveFolderExists(*ed) && ArchiveUtils::EncodeArchivePath(*ed, ucid) ? 0 : 1;
    });

    auto* decode = archive->add_subcommand("decode", "Turn an encrypted archive into a plain one");
    auto dd = std::make_shared<std::string>();
    decode->add_option("DIR", *dd, "the archive folder")->required();
    decode->callback([dd, &status] {
        velmo::tool::LogToStderr();
        status = archiveFolderExists(*dd) && ArchiveUtils::DecodeArchivePath(*dd) ? 0 : 1;
    });

    auto* insp = archive->add_subcommand("inspect", "Print an archive's state, identity and files as JSON");
    auto id = std::make_shared<std::string>();
    insp->add_option("DIR", *id, "the archive folder")->required();
    insp->callback([id, &status] {
        velmo::tool::LogToStderr();
        std::error_code ec;
        if (!fs::is_directory(*id, ec)) {
            Log::Error("Archive folder not found : " + *id);
            status = 1;
            return;
        }
        try {
            // The report is complete before printing starts, so a failure leaves standard output
            // empty. File names need not be valid UTF-8, and dump would throw on them by default;
            // the replace handler substitutes the bad bytes. An indent of -1 keeps it all on one
            // line.
            std::cout << inspect(*id).dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
            status = 0;
        } catch (const std::exception& e) {
            Log::Error(std::string("Archive inspect error : ") + e.what(), std::current_exception());
            status = 1;
        }
    });
}

// Both command groups share one `status`, which is set by the callback of the subcommand that
// runs.
void addPersistCommands(CLI::App& app, int& status) {
    addDatafile(app, status);
    addArchive(app, status);
}

}  // namespace

VELMO_TOOL_COMMAND(addPersistCommands);
