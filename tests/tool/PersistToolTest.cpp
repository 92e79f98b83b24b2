// velmo-tool datafile / archive subcommands, run as a separate process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "tests/tool/ToolFixture.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_lite/Utils/PersistUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

using velmo::test::ToolResult;

namespace {

const char* kUcid = "c9a646d3-9c61-4cb7-bfcd-ee2522c8f633";

// Takes its folder and the run, slurp and put helpers from ToolTest; the prefix keeps its folders
// apart from those of other fixtures.
class PersistTool : public velmo::test::ToolTest {
protected:
    PersistTool() : ToolTest("velmo_persisttool_") {}
};

TEST_F(PersistTool, ArchiveKeyPrintsTheGuidLayout) {
    // Braces and upper case are accepted. The first three groups come out with their bytes
    // reversed, so C9A646D3 becomes d346a6c9 and 9C61 becomes 619c, while the last eight bytes
    // keep their order.
    ToolResult r = run({"archive", "key", "{C9A646D3-9C61-4CB7-BFCD-EE2522C8F633}"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "d346a6c9619cb74cbfcdee2522c8f633\n");
    r = run({"archive", "key", "not-a-guid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Parse ucid to guid error. ucid=not-a-guid"), std::string::npos) << r.err;
}

TEST_F(PersistTool, DatafileWriteThenReadWithAUcidOrAKey) {
    const std::string file = (dir / "a").string();
    ToolResult w = run({"datafile", "write", file, "--ucid", kUcid}, "hi");
    ASSERT_EQ(w.status, 0) << w.err;
    // Six bytes for a two-byte text: an encrypted file is four bytes longer than what it holds.
    // The explicit count is needed because the expected bytes include zeros.
    EXPECT_EQ(slurp(file), std::string("\xa1\x35\x00\x00\x2e\xcf", 6));  // the 'a'/'hi' layout
    // This key is the GUID layout of kUcid in upper case, so a file written with the ucid can be
    // read with the matching key.
    ToolResult r = run({"datafile", "read", file, "--key", "D346A6C9619CB74CBFCDEE2522C8F633"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hi");

    const std::string text = "line one\nline two\n\xe4\xbd\xa0\xe5\xa5\xbd";
    // With neither a ucid nor a key the text is stored byte for byte, line breaks and multi-byte
    // characters included.
    ASSERT_EQ(run({"datafile", "write", file}, text).status, 0);
    EXPECT_EQ(slurp(file), text);
    EXPECT_EQ(run({"datafile", "read", file}).out, text);
}

TEST_F(PersistTool, DatafileReadFailsWithTheReason) {
    const std::string file = (dir / "a").string();
    ASSERT_EQ(run({"datafile", "write", file, "--ucid", kUcid}, "hi").status, 0);
    // A well-formed ucid that is not the one used for writing. The data check must catch it, and
    // no garbled text may reach standard output.
    ToolResult r = run({"datafile", "read", file, "--ucid", "00112233-4455-6677-8899-aabbccddeeff"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Data check error"), std::string::npos) << r.err;

    r = run({"datafile", "read", (dir / "missing").string(), "--ucid", kUcid});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot find data : "), std::string::npos) << r.err;

    // Three bytes are fewer than the four an encrypted file adds, so the size is refused before
    // any check of the content.
    put(dir / "short", "abc");
    r = run({"datafile", "read", (dir / "short").string(), "--key", "01"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Bad data size 3 : "), std::string::npos) << r.err;

    // "abc" has an odd number of digits and "zz" is not hex, so both fail. The empty key reads the
    // encrypted file as plain bytes and therefore succeeds.
    for (const char* badKey : {"abc", "zz", ""}) {
        r = run({"datafile", "read", file, "--key", badKey});
        EXPECT_EQ(r.status, badKey[0] ? 1 : 0) << badKey;  // an empty key means plain
    }
    // The two options name a key in different ways and cannot be combined.
    EXPECT_NE(run({"datafile", "read", file, "--key", "01", "--ucid", kUcid}).status, 0);
}

TEST_F(PersistTool, ArchiveInitEncodeInspectDecode) {
    const fs::path arc = dir / "arc";
    ASSERT_EQ(run({"archive", "init", arc.string(), "--ver", "4", "--ucid", kUcid}).status, 0);
    put(arc / "hero", R"({"lv":1})");
    // The archive's own ucid file sits at its top level; one with the same name in a subfolder
    // must be listed and converted like other data.
    put(arc / "bag" / "ucid", "a data file, despite its name");

    json j = json::parse(run({"archive", "inspect", arc.string()}).out);
    // Key order does not matter in this comparison but the order of files does: bag/ucid comes
    // before hero.
    EXPECT_EQ(j, json::parse(R"({"state":"plain","ver":"4","ucid":"c9a646d3-9c61-4cb7-bfcd-ee2522c8f633",
        "files":[{"path":"bag/ucid","size":29,"check":"plain"},{"path":"hero","size":8,"check":"plain"}]})"));

    ASSERT_EQ(run({"archive", "encode", arc.string()}).status, 0);
    ToolResult r = run({"archive", "inspect", arc.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    j = json::parse(r.out);
    EXPECT_EQ(j["state"], "encrypted");
    ASSERT_EQ(j["files"].size(), 2u);
    // The 8 bytes of JSON grow by four to 12 once encrypted.
    EXPECT_EQ(j["files"][1], json::parse(R"({"path":"hero","size":12,"check":"ok"})"));
    EXPECT_EQ(j["files"][0]["check"], "ok");
    EXPECT_EQ(run({"datafile", "read", (arc / "hero").string(), "--ucid", kUcid}).out, R"({"lv":1})");

    // A damaged file shows as failing its check.
    std::string bytes = slurp(arc / "hero");
    // Flips the lowest bit of the last byte, the smallest possible damage. Flipping it again
    // further down restores the file, which the re-keying step needs in order to read it.
    bytes.back() ^= 1;
    put(arc / "hero", bytes);
    j = json::parse(run({"archive", "inspect", arc.string()}).out);
    EXPECT_EQ(j["files"][1]["check"], "fail");
    put(arc / "hero",
        std::string(bytes).replace(bytes.size() - 1, 1, 1, static_cast<char>(bytes.back() ^ 1)));

    // Re-key, then decode.
    const std::string other = "00112233-4455-6677-8899-aabbccddeeff";
    // The archive is already encrypted, so a new ucid means decrypting with the old key and
    // encrypting with the new one.
    ASSERT_EQ(run({"archive", "encode", arc.string(), "--ucid", other}).status, 0);
    EXPECT_EQ(run({"datafile", "read", (arc / "hero").string(), "--ucid", other}).out, R"({"lv":1})");
    // No ucid is given, so decoding works only if re-keying also updated the one the archive
    // stores.
    ASSERT_EQ(run({"archive", "decode", arc.string()}).status, 0);
    EXPECT_EQ(slurp(arc / "hero"), R"({"lv":1})");
    EXPECT_FALSE(fs::exists(arc / "check_code"));
    EXPECT_EQ(json::parse(run({"archive", "inspect", arc.string()}).out)["state"], "plain");
}

TEST_F(PersistTool, ArchiveFailuresExitOne) {
    EXPECT_EQ(run({"archive", "encode", (dir / "missing").string()}).status, 1);
    EXPECT_EQ(run({"archive", "decode", (dir / "missing").string()}).status, 1);
    EXPECT_EQ(run({"archive", "inspect", (dir / "missing").string()}).status, 1);
    ToolResult r =
        run({"archive", "init", (dir / "enc").string(), "--ver", "1", "--ucid", "bad", "--encrypted"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Parse ucid to guid error. ucid=bad"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "enc"));  // refused before anything is written
    EXPECT_EQ(run({"archive", "init", (dir / "enc2").string(), "--ver", "1", "--ucid", kUcid, "--encrypted"})
                  .status,
              0);
    // A bad new ucid must fail before the archive changes; the stored ucid is compared below to
    // show that it kept its old value.
    r = run({"archive", "encode", (dir / "enc2").string(), "--ucid", "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Make key fail : bad"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "enc2" / "ucid"), kUcid);
}

TEST_F(PersistTool, DatafileWriteRefusesReservedNamesAndLogsOnlyTheTextSize) {
    // Hidden names of the kind used for work in progress, such as the .hero.staged file in the
    // interrupted conversion test. Data saved under them could be mistaken for leftovers.
    for (const char* name : {".hero.tmp123_4", ".hero.staged", ".archive_convert"}) {
        ToolResult r = run({"datafile", "write", (dir / name).string()}, "secret text");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("Save data file error : the name is reserved"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    // The parent folder does not exist, so the save fails and logs an error. That error may give
    // the length, 5 + 9 = 14 bytes for "gold=987654321", but not the text itself.
    ToolResult r = run({"datafile", "write", (dir / "missing" / "hero").string()}, "gold=987654321");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("text=(14 bytes)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("gold=987654321"), std::string::npos) << r.err;
}

TEST_F(PersistTool, InspectShowsAnInterruptedConversionAndEncodeCompletesIt) {
    const fs::path arc = dir / "arc";
    ASSERT_EQ(run({"archive", "init", arc.string(), "--ver", "2", "--ucid", kUcid}).status, 0);
    put(arc / "hero", R"({"lv":1})");
    put(arc / "bag" / "items", "sword");
    // An encode killed after its commit: what a SIGKILL between two renames leaves.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Runs before a finished temporary file replaces its target. Other files pass through; for
        // the conversion record the hook does the rename itself and exits, so the record is in
        // place but no later step happens. Exit codes 3 and 4 can occur only if the hook did not
        // stop the process.
        Tech::Velmo::Utils::PersistUtils::SetBeforeReplaceHook([](const std::string& tmp, const std::string& file) {
            if (fs::path(file).filename() != Tech::Velmo::Utils::ArchiveUtils::CONVERT_FILE) return;
            ::rename(tmp.c_str(), file.c_str());
            ::_exit(0);
        });
        ::_exit(Tech::Velmo::Utils::ArchiveUtils::EncodeArchivePath(arc.string()) ? 3 : 4);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    // Killed again while moving the staged files into place, after the first one.
    fs::rename(arc / ".hero.staged", arc / "hero");
    // Half the files are converted; before the fix a second encode saw check_code and did nothing.
    ToolResult r = run({"archive", "inspect", arc.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["state"], "converting");
    // Both files still count as staged although hero has already been moved, so the number
    // describes the conversion as recorded, not what is left to do.
    EXPECT_EQ(j["converting"], json::parse(std::string(R"({"to":"encrypted","ucid":")") + kUcid + R"(","staged":2})"));
    // Just hero and bag/items; the staged copy still waiting is not listed as a file of its own.
    EXPECT_EQ(j["files"].size(), 2u);

    // Running encode again picks up the recorded conversion, and must leave hero encrypted once,
    // not twice.
    r = run({"archive", "encode", arc.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    j = json::parse(run({"archive", "inspect", arc.string()}).out);
    EXPECT_EQ(j["state"], "encrypted");
    EXPECT_FALSE(j.contains("converting"));
    for (const auto& f : j["files"]) EXPECT_EQ(f["check"], "ok") << f;
    EXPECT_EQ(run({"datafile", "read", (arc / "hero").string(), "--ucid", kUcid}).out, R"({"lv":1})");
}

TEST_F(PersistTool, EncodeSkipsAndReportsLinks) {
    const fs::path arc = dir / "arc";
    ASSERT_EQ(run({"archive", "init", arc.string(), "--ver", "2", "--ucid", kUcid}).status, 0);
    put(arc / "hero", "lv1");
    put(dir / "elsewhere", "outside the archive");
    // The link points outside the archive. Following it would encrypt a file the archive does not
    // own, so the target's content is compared afterwards.
    fs::create_symlink(dir / "elsewhere", arc / "link");
    ToolResult r = run({"archive", "encode", arc.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Skipped link in archive : " + (arc / "link").string()), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(arc / "link"));
    EXPECT_EQ(slurp(dir / "elsewhere"), "outside the archive");
    json j = json::parse(run({"archive", "inspect", arc.string()}).out);
    ASSERT_EQ(j["files"].size(), 2u);
    EXPECT_EQ(j["files"][1]["path"], "link");
    // The link is still listed, marked as a link instead of with a check result, and it does not
    // make encode fail.
    EXPECT_EQ(j["files"][1]["check"], "link");
}

}  // namespace
