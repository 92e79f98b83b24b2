// Live reload in one process (GameClient::ReloadModule): the reload tests'
// module (tests/reload_probe) is swapped in and out; its saved counter
// survives, nothing an old version made is left, its library leaves the
// process, and a broken build never takes the client down.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot/SingletonManager.h"
#include "host/assets/AssetBundle.h"
#include "host/core/ComponentRegistry.h"
#include "host/module/HotUpdateRuntime.h"
#include "host/scene/SceneNode.h"
#include "testkit/GameClient.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Sys/RunContext.h"
#include "velmo_lite/Sys/Type.h"
#include "velmo_stage/Assets/AssetReport.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Core/VelmoEngineCom.h"
#include "velmo_stage/Core/VelmoPlugins.h"
#include "velmo_stage/Frames/FrameBus.h"

using Tech::Velmo::TestKit::ClientOptions;
using Tech::Velmo::TestKit::GameClient;
namespace fs = std::filesystem;
namespace Velmo = Tech::Velmo;

namespace {

const fs::path kProbe = VELMO_RELOAD_PROBE;

// Every variant has the same file name, so only its directory tells builds apart; build("v2")
// gives v2/Assembly-Update.dll.bytes below kProbe.
fs::path build(const char* variant) {
    return kProbe / variant / "Assembly-Update.dll.bytes";
}

ClientOptions options() {
    ClientOptions o;
    o.Install = kProbe / "install";
    return o;
}

// Distinct images of the module in the process's mappings.
std::size_t mappedModuleImages() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> inodes;
    std::string line;
    while (std::getline(maps, line)) {
        // An image is mapped in several segments with a line for each, so counting the matching
        // lines would count one image many times.
        if (line.find("memfd:Assembly-Update.dll") == std::string::npos) continue;
        std::istringstream in(line);
        std::string range, perms, offset, device, inode;
        in >> range >> perms >> offset >> device >> inode;
        // Device and inode together identify an image: four lines with the same pair add one
        // entry, while a second loaded copy has an inode of its own and adds another, although
        // both carry the same name.
        inodes.insert(device + ":" + inode);
    }
    return inodes.size();
}

// What the process holds of the module and of what it made, by kind.
std::map<std::string, std::string> holdings() {
    using namespace Velmo;
    // Counts are kept as text under readable keys, so two snapshots compare with one EXPECT_EQ and
    // a failure prints both maps.
    std::map<std::string, std::string> h;
    h["listeners Probe@Test"] = std::to_string(Msg::MsgBus::ListenerCount("Probe@Test"));
    h["listeners"] = std::to_string(Msg::MsgBus::ListenerCount());
    // The bus decides which of these keys exist, so a type that appears or vanishes between two
    // snapshots makes them unequal, just as a changed count does.
    for (const auto& [type, n] : Stage::Frames::FrameBus::CountByType()) h["frame items " + type] = std::to_string(n);
    int types = 0;
    // rfind with position 0 is a prefix test: it matches only at the start of the name.
    for (const auto* t : Sys::TypeRegistry::All())
        if (t->FullName().rfind("Probe.", 0) == 0) ++types;
    h["types Probe.*"] = std::to_string(types);
    int components = 0;
    for (const auto& name : Host::ComponentRegistry::Names())
        if (name.rfind("Probe.", 0) == 0) ++components;
    h["host components Probe.*"] = std::to_string(components);
    h["plug-ins"] = std::to_string(Stage::Core::VelmoPlugins::Plugins().size());
    h["singletons"] = std::to_string(SingletonManager::Singletons().size());
    h["post-frame subscribers"] = std::to_string(Stage::Core::VelmoEngine::BEAT_BY_POST_FRAME.Count());
    h["engine routines"] = std::to_string(Stage::Core::VelmoEngineCom::Instance()->RunningRoutineCount());
    h["run states"] = std::to_string(Sys::RunContext::Current().ServiceCount());
    int greetings = 0;
    const auto report = Stage::Assets::AssetReport::Build();
    // at() throws when the report has no "liveHandles", so a changed report format fails the test
    // instead of counting as zero. A handle without a name falls back to "" and is not counted.
    for (const auto& handle : report.at("liveHandles"))
        if (handle.value("name", "") == "greeting") ++greetings;
    h["greeting handles"] = std::to_string(greetings);
    h["mapped module images"] = std::to_string(mappedModuleImages());
    return h;
}

// The map is taken by value, so the caller's snapshot keeps its "run states" entry.
std::map<std::string, std::string> withoutRunStates(std::map<std::string, std::string> h) {
    h.erase("run states");
    return h;
}

std::string lastCounterLine(const GameClient& client) {
    std::string last;
    // There is no early exit, so the newest match wins. Both pieces of text are required because
    // the module logs other "[probe] " lines, such as its greeting. Without a match the result is
    // empty.
    for (const auto& line : client.LogLines())
        if (line.find("[probe] ") != std::string::npos && line.find(" counter ") != std::string::npos) last = line;
    return last;
}

std::string tail(const GameClient& client, std::size_t n = 60) {
    const auto lines = client.LogLines();
    std::string out;
    // The size is compared first because the subtraction is unsigned and would wrap: 100 lines
    // with n = 60 start at index 40, 30 lines start at 0. Each line is cut to 300 characters.
    for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) out += lines[i].substr(0, 300) + "\n";
    return out;
}

// The value of the last "[probe] <version> counter N" line.
int lastCounter(const GameClient& client) {
    const std::string line = lastCounterLine(client);
    const auto at = line.find(" counter ");
    // " counter " is 9 characters long, so at + 9 is the first digit: "[probe] v2 counter 12"
    // gives 12. No counter line at all gives 0.
    return at == std::string::npos ? 0 : std::stoi(line.substr(at + 9));
}

}  // namespace

TEST(ModuleReloadTest, FiftyReloadsKeepTheCounterAndLeaveNothingOfAnOldVersion) {
    GameClient client(options());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("[probe] v1 counter 1", 60)) << tail(client);
    client.Step(5);
    holdings();  // what looking makes on first use is there from now on
    // The state before any reload, which every later round is measured against.
    const auto first = holdings();
    ASSERT_EQ(first.at("listeners Probe@Test"), "1");
    ASSERT_EQ(first.at("greeting handles"), "1");
    ASSERT_EQ(first.at("mapped module images"), "1");

    std::map<std::string, std::string> afterFirst;
    // The client boots with v1, so odd rounds load v2 and even ones v1, and each reload really
    // changes the version. The counter is 1 before the loop: round 1 waits for "v2 counter 2",
    // round 50 for "v1 counter 51".
    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE("reload " + std::to_string(i));
        const char* version = i % 2 ? "v2" : "v1";
        // Taken before the reload, because afterwards the name no longer leads to the old module,
        // whose state is checked below.
        const auto old = Velmo::Host::HotUpdateRuntime::FindModule("Assembly-Update.dll");
        ASSERT_TRUE(old);
        const auto result = client.ReloadModule(build(version));
        ASSERT_TRUE(result) << result.Message;
        EXPECT_NE(result.Message.find("reloaded in"), std::string::npos) << result.Message;
        EXPECT_FALSE(old->IsLoaded());
        EXPECT_FALSE(old->IsMapped()) << "the old library is still in /proc/self/maps";
        ASSERT_TRUE(client.StepUntilLog(fmt::format("[probe] {0} counter {1}", version, i + 1), 10)) << tail(client);
        client.Step(5);  // past the first frames
        EXPECT_FALSE(client.ReloadOnTrial());
        auto now = holdings();
        // The reload itself makes one state of the framework on first use; nothing grows after that.
        if (i == 1) afterFirst = now;
        // Round 1 compares the snapshot with itself; from round 2 on this catches anything that
        // grows with each reload.
        EXPECT_EQ(now, afterFirst);
        // Against the state before the first reload everything but the run states has to be equal,
        // since that first reload may add one.
        now.erase("run states");
        EXPECT_EQ(now, withoutRunStates(first));
    }
    // Each reload takes out the version before it: v1 in the 25 odd rounds, v2 in the 25 even
    // ones.
    EXPECT_EQ(client.LogCount("[probe] v1 before unload") + client.LogCount("[probe] v2 before unload"), 50u);
    EXPECT_TRUE(client.LogHas("[probe] v1 greeting loaded True"));
    EXPECT_TRUE(client.WarningsAndErrors().empty()) << client.WarningsAndErrors().front();
    client.Shutdown();
    // The reloaded module went with the client: the next one loads its own.
    EXPECT_EQ(Velmo::Host::HotUpdateRuntime::FindModule("Assembly-Update.dll"), nullptr);
    EXPECT_EQ(mappedModuleImages(), 0u);
}

TEST(ModuleReloadTest, APlugInsAfterReloadHookDecidesWhatIsShown) {
    GameClient client(options());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("[probe] v1 counter 1", 60)) << tail(client);
    ASSERT_TRUE(client.ReloadModule(build("ownscreen")));
    // Gives an update screen time to open and log its counter, so that its absence below means
    // something.
    client.Step(5);
    EXPECT_TRUE(client.LogHas("[probe] ownscreen shows its own screen"));
    EXPECT_FALSE(client.LogHas("[probe] ownscreen counter")) << "the update screen was shown anyway";
    EXPECT_EQ(Velmo::Host::SceneNode::Find("UpdateView"), nullptr);
    // The next build that leaves it to the boot gets the update screen again.
    ASSERT_TRUE(client.ReloadModule(build("v2")));
    // The counter goes from 1 to 2 although two reloads have happened: the ownscreen build logged
    // no counter and did not advance the saved one.
    EXPECT_TRUE(client.StepUntilLog("[probe] v2 counter 2", 10)) << tail(client);
    EXPECT_NE(Velmo::Host::SceneNode::Find("UpdateView"), nullptr);
}

TEST(ModuleReloadTest, AChangedBundleIsReloadedAndItsNewAssetsComeWithTheNextLoad) {
    const fs::path install = fs::temp_directory_path() / ("velmo_reload_install_" + std::to_string(::getpid()));
    fs::remove_all(install);
    // The test overwrites a bundle, so it works on a copy and leaves the install shared with the
    // other tests unchanged.
    fs::copy(kProbe / "install", install, fs::copy_options::recursive);
    ClientOptions o = options();
    o.Install = install;
    {
        // The inner scope destroys the client before its install folder is removed.
        GameClient client(o);
        client.Boot();
        ASSERT_TRUE(client.StepUntilLog("[probe] v1 counter 1", 60)) << tail(client);
        EXPECT_TRUE(client.LogHas("[probe] v1 greeting: hello from the probe's bundle"));

        // A new build of the bundle, renamed into place as the install packer does.
        Velmo::Host::AssetBundleWriter("probe_data")
            .Add("greeting", "TextAsset", Velmo::Host::Bytes{'a', ' ', 'n', 'e', 'w', ' ', 'g', 'r', 'e', 'e', 't', 'i', 'n', 'g'})
            .WriteFile(install / "assetbundles" / "android" / "assets" / "probe_data");
        // Only the names that were reloaded come back. A bundle that is not loaded is left out,
        // and the check at the end shows that it causes no warning either.
        EXPECT_EQ(client.ReloadBundles({"probe_data", "not_loaded"}), std::vector<std::string>{"probe_data"});
        EXPECT_TRUE(client.LogHas("Bundle probe_data reloaded in"));
        EXPECT_TRUE(client.LogHas("[probe] v1 bundles reloaded: probe_data"));
        // The next instantiation: the module's screen again, with the bundle's new asset.
        ASSERT_TRUE(client.ReloadModule(build("v2")));
        ASSERT_TRUE(client.StepUntilLog("[probe] v2 counter 2", 10)) << tail(client);
        EXPECT_TRUE(client.LogHas("[probe] v2 greeting: a new greeting")) << tail(client);
        EXPECT_TRUE(client.WarningsAndErrors().empty()) << client.WarningsAndErrors().front();
    }
    fs::remove_all(install);
}

TEST(ModuleReloadTest, ABrokenBuildIsRefusedOrRolledBackAndTheClientGoesOn) {
    GameClient client(options());
    client.Boot();
    ASSERT_TRUE(client.StepUntilLog("[probe] v1 counter 1", 60)) << tail(client);
    client.Step(5);
    holdings();
    const auto first = holdings();

    // The folder lies beside the data folder and takes its name from it, so the builds stay out of
    // the client's own data.
    const fs::path dir = client.DataFolder().parent_path() / (client.DataFolder().filename().string() + "_builds");
    fs::create_directories(dir);
    {
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // reload reads it.
        std::ofstream(dir / "text.dll.bytes") << "this is not a module, though long enough to look like one ...........\n";
        std::ifstream in(build("v2"), std::ios::binary);
        std::string head(4096, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(dir / "truncated.dll.bytes", std::ios::binary) << head;
    }
    // One bad build and the way it has to fail: refused with the running module untouched, or
    // swapped in and rolled back.
    struct Case {
        const char* what;
        fs::path file;
        bool refused;              // refused before anything is taken out
        std::string saysWhy;       // in the result's (or the rollback's) log line
    };
    // The refused cases have to come first: they compare whole snapshots, and a real swap may add
    // a run state that the first snapshot lacks.
    const std::vector<Case> cases = {
        {"not an ELF file", dir / "text.dll.bytes", true, "not an ELF shared object"},
        {"a truncated ELF file", dir / "truncated.dll.bytes", true, "not an ELF shared object"},
        {"a missing file", dir / "missing.dll.bytes", true, "cannot be read"},
        {"throws while it starts", build("throws"), false, "the probe refuses to start"},
        {"crashes in its first frame", build("crashes"), false, "crashed with SIGSEGV in its frame 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log keeps growing over the cases, so the unload lines are checked by their increase.
        const auto before = client.LogCount("[probe] v1 before unload");
        const auto result = client.ReloadModule(c.file);
        if (c.refused) {
            EXPECT_FALSE(result);
            // A refusal and a rollback during the call both give a false result; this flag tells
            // them apart.
            EXPECT_FALSE(result.RolledBack);
            EXPECT_NE(result.Message.find(c.saysWhy), std::string::npos) << result.Message;
            // Each refused case has its own path, so one line is expected even though the log is
            // shared.
            EXPECT_EQ(client.LogCount("Module reload refused: " + c.file.string()), 1u);
            EXPECT_EQ(client.LogCount("[probe] v1 before unload"), before) << "the running module was taken out";
            client.Step(5);
            EXPECT_EQ(holdings(), first);
            continue;
        }
        // The running module went; the broken one failed; the kept copy came back.
        EXPECT_EQ(client.LogCount("[probe] v1 before unload"), before + 1);
        if (result) client.Step(1);  // the crash happens in the new module's first frame
        // A build that throws while starting fails inside ReloadModule, and the result carries the
        // reason. One that crashes in a frame was accepted first, so its reason is found in
        // LastRollback.
        const std::string why = result ? client.LastRollback() : result.Message;
        EXPECT_NE(why.find("rolled back"), std::string::npos) << why;
        EXPECT_NE(why.find(c.saysWhy), std::string::npos) << why;
        // The count goes on from what was saved (a build that crashed had counted its own start).
        ASSERT_TRUE(client.StepUntilLog(fmt::format("[probe] v1 counter {0}", lastCounter(client) + 1), 10)) << lastCounterLine(client);
        client.Step(5);
        EXPECT_EQ(withoutRunStates(holdings()), withoutRunStates(first));
    }
    // And a good build still goes in afterwards.
    const int saved = lastCounter(client);
    ASSERT_TRUE(client.ReloadModule(build("v2")));
    // The rolled-back v1 logged the saved number, so v2 has to continue with the next one.
    EXPECT_TRUE(client.StepUntilLog(fmt::format("[probe] v2 counter {0}", saved + 1), 10)) << lastCounterLine(client);
    client.Shutdown();
    fs::remove_all(dir);
}
