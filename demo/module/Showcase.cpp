/*
 * Runs one logged chain from a button click to its results. Start loads the texts, draws the
 * status line, registers a message listener and opens the packet client. Clicked then sends
 * MSG_START, the listener queues a StartCmd, and its Execute creates the coin entity, saves
 * progress and sends the packets. IsEnd polls the answer flags until the configured servers have
 * answered or the frame limit is reached. The steps share the single State object, whose live
 * members Stop releases. Start, LoggedIn and Clicked do nothing unless Active; Stop runs
 * regardless.
 */
#include "demo/module/Showcase.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "boot/FileManager.h"
#include "host/core/Application.h"
#include "host/core/Environment.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "host/render/Text.h"
#include "velmo_lite/I18n/I18nEngine.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Msg/MsgBus.h"
#include "velmo_lite/Net/GamePacketClient.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Persist/Source/FileTextSource.h"
#include "velmo_lite/Utils/ArchiveUtils.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/Coms/SpriteRendererAssetCom.h"
#include "velmo_stage/Audio/AudioManager.h"
#include "velmo_stage/Cmds/GameCmdBus.h"
#include "velmo_stage/Cmds/IGameCmd.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Entity/Com/AEntityCom.h"
#include "velmo_stage/Entity/GameEntity.h"
#include "velmo_stage/Net/HttpPacketServer.h"
#include "velmo_stage/Persist/SaveObjs/JsonSaveObj.h"
#include "velmo_stage/Persist/SaveObjs/SaveObjsArchive.h"

using namespace Tech::Velmo;
using Logger::Log;

namespace Demo::Showcase {

namespace {

constexpr const char* MSG_START = "Showcase.Start";
constexpr std::int32_t CODE_HELLO = 1001;
constexpr std::int32_t CODE_HTTP_HELLO = 1002;
// The archive owner: a real game takes it from its account server; the demo
// player's id unless VELMO_SHOWCASE_UCID names another.
std::string ucid() {
    // An empty variable counts as unset, so it falls back to the built-in id.
    const auto v = Host::Environment::Get("VELMO_SHOWCASE_UCID");
    return v && !v->empty() ? *v : "5d1c0a7e-3b2f-4c8e-9a61-0f7e2d4b8c31";
}
// Frames a command waits for the servers' answers before it gives up.
constexpr int ANSWER_FRAMES = 150;

// Read through the engine, so a recorded run's replay gets the same ports.
std::optional<int> portFromEnv(const char* name) {
    // An unset port and a bad one both give nullopt, and the caller then leaves that server out;
    // only the bad one is logged.
    const auto text = Host::Environment::Get(name);
    if (!text || text->empty()) return std::nullopt;
    const char* v = text->c_str();
    char* end = nullptr;
    const long port = std::strtol(v, &end, 10);
    // strtol stops at the first character it can't use, so "80x" leaves end at the x and is
    // refused. The range test refuses 0 and 65536, and also a number too long for long, which
    // strtol clamps to the largest value.
    if (*end != '\0' || port < 1 || port > 65535) {
        Log::Error("[showcase] {0}={1} is not a port", name, *text);
        return std::nullopt;
    }
    return static_cast<int>(port);
}

// Echoes of the TCP server come back here.
class PacketClient : public Net::GamePacketClient {
public:
    using GamePacketClient::GamePacketClient;
    void OnStart() override {
        GamePacketClient::OnStart();
        Log::Info("[showcase] tcp: connected to {0}:{1}", Host(), Port());
    }
    void OnPacket(std::shared_ptr<Net::GameDataPacket> packet) override {
        if (!packet) return;
        Log::Info("[showcase] tcp: server answered packet {0} \"{1}\"", packet->Code, packet->GetStringData().value_or(""));
        // Only the reply to the hello packet counts as the answer StartCmd::IsEnd waits for; other
        // packets are just logged.
        if (packet->Code == CODE_HELLO) answered = true;
    }
    bool answered = false;
};

// What the steps hand to each other between calls. A null tcp or an empty httpUrl means that
// server was not configured, and IsEnd then doesn't wait for it.
struct State {
    std::shared_ptr<PacketClient> tcp;
    std::optional<std::string> httpUrl;
    bool httpAnswered = false;
    std::unique_ptr<Stage::Persist::SaveObjs::SaveObjsArchive> archive;
    // Weak, so this record doesn't keep the status node alive after the screen is destroyed.
    std::weak_ptr<Host::SceneNode> status;
    std::shared_ptr<Stage::Entity::GameEntity> coin;
    int clicks = 0;
};

// Built on first use and kept until the process exits, so whatever has to end with the screen is
// reset in Stop.
State& state() {
    static State s;
    return s;
}

// Null once the node is gone or if it has no Text, so callers must test it. The pointer is
// borrowed; fetch it anew for each use.
Host::Text* statusText() {
    auto node = state().status.lock();
    return node ? node->GetComponent<Host::Text>().get() : nullptr;
}

// An unknown key comes back as itself, so the screen shows the key instead of a blank.
std::string localised(std::string_view key) {
    return I18n::I18nEngine::GetText(key).value_or(std::string(key));  // the run's language (--lang)
}

// The strings of the "textkit" bundle, one text per language.
void loadTexts(const Host::AssetBundleArray& bundles) {
    for (const auto& b : bundles) {
        if (!b || b->Name() != "textkit") continue;
        // An asset that is absent or not a text leaves its language without these strings, and the
        // other language is still tried.
        for (auto [lang, asset] : {std::pair{I18n::LanguageType::English, "showcase_en"}, std::pair{I18n::LanguageType::French, "showcase_fr"}})
            if (auto t = std::dynamic_pointer_cast<Host::TextAsset>(b->LoadAsset(asset, "TextAsset")))
                I18n::I18nEngine::ParseData(lang, t->Text());
    }
}

void addStatusLine(Host::SceneNode& view, const std::string& text) {
    auto node = Host::SceneNode::Create("ShowcaseStatus", &view);
    node->SetLayer(Host::Layers::NameToLayer("UI"));
    auto rect = node->AddComponent<Host::RectTransform>();
    rect->SetSizeDelta({1000, 64});
    // Between the title at y 120 and the progress bar at y -200, which BuildUpdateScreenUI places.
    rect->SetAnchoredPosition({0, -120});
    auto t = node->AddComponent<Host::Text>();
    t->SetText(text);
    // The font is borrowed from the title, so BuildUpdateScreenUI has to run first; without a
    // title no font is set here.
    if (auto title = view.FindChild("Title"))
        if (auto titleText = title->GetComponent<Host::Text>()) t->SetFont(titleText->GetFont());
    t->SetFontSize(32);
    t->SetAlignment(Host::TextAlignment::Center);
    t->SetColor({1, 0.85f, 0.3f, 1});
    t->SetRaycastTarget(false);
    state().status = node;
}

// Opens the archive on the first call and returns the same one until Stop resets it. The pointer
// belongs to State. A failure isn't remembered, so the next call tries again.
Stage::Persist::SaveObjs::SaveObjsArchive* openArchive() {
    auto& s = state();
    if (s.archive) return s.archive.get();
    const auto root = std::filesystem::path(FileManager::Instance()->GetWriteablePath()) / "showcase_save";
    std::error_code ec;
    const std::string owner = ucid();
    // Derived before the folder is touched, so an owner that isn't a GUID leaves nothing on disk.
    auto key = Utils::ArchiveUtils::GuidToKey(owner);
    if (!key) {
        Log::Error("[showcase] save: the archive owner {0} is not a GUID", owner);
        return nullptr;
    }
    // Only a folder without the identity file is set up; a later run uses what is there. With the
    // error code overload a failed lookup doesn't throw but reads as absent, and leads to the
    // set-up too.
    if (!std::filesystem::exists(root / Utils::ArchiveUtils::UCID_FILE, ec))
        Utils::ArchiveUtils::InitArchivePath(root.string(), 1, owner, true);
    // Data files sit below the identity files, so every one of them is checked by the key.
    auto source = std::make_shared<Persist::Source::FileTextSource>((root / "slots").string(), key);
    s.archive = std::make_unique<Stage::Persist::SaveObjs::SaveObjsArchive>(source);
    return s.archive.get();
}

// The last folder above the save path, for the log: .../showcase_save/slots gives showcase_save. A
// source that isn't a file source gives "?".
std::string archiveName(Stage::Persist::SaveObjs::SaveObjsArchive* archive) {
    auto file = std::dynamic_pointer_cast<Persist::Source::FileTextSource>(archive->Source());
    return file ? std::filesystem::path(file->SavePath()).parent_path().filename().string() : std::string("?");
}

// Takes url by value because the coroutine is detached and can outlive the caller's string; a
// reference parameter could dangle after the co_await.
boost::asio::awaitable<void> exchangeOverHttp(std::string url) {
    const Stage::HttpPacketServer server(url);
    auto result = co_await server.Request(CODE_HTTP_HELLO, 0, std::optional<std::string>("hello over http"));
    // One answer may carry several packets, and only the matching code sets the flag. Without it
    // the flag is left alone and StartCmd runs on towards its frame limit.
    for (const auto& p : result.Packets)
        if (p && p->Code == CODE_HTTP_HELLO) {
            Log::Info("[showcase] http: server answered packet {0} \"{1}\"", p->Code, p->GetStringData().value_or(""));
            state().httpAnswered = true;
        }
    if (!state().httpAnswered) Log::Error("[showcase] http: {0} answered without packet {1}", url, CODE_HTTP_HELLO);
}

void saveProgress() {
    auto* archive = openArchive();
    // Without an archive only the save is skipped; the command goes on to the packets.
    if (!archive) return;
    auto progress = archive->GetOrNew<Stage::Persist::SaveObjs::JsonSaveObj>("progress");
    const int runs = progress->GetInt("clicks") + 1;
    // Counts across runs, as the archive outlives the process: a stored 3 becomes 4. State::clicks
    // covers only the current process.
    progress->SetInt("clicks", runs);
    progress->SetString("last", "StartButton");
    progress->SetLong("frame", Stage::Core::VelmoEngine::FrameCount());
    Log::Info("[showcase] save: progress {0} queued in the archive {1} (written after this frame)", progress->ToSaveData().value_or(""),
              archiveName(archive));
}

// The entity's picture and sound: a scene node with the "coin" sprite and a
// channel playing "beep", both loaded through the asset bus, held for as
// long as the entity lives.
class CoinView : public Stage::Entity::Com::AEntityCom {
public:
    void OnInit(Stage::Entity::GameEntity* entity) override {
        AEntityCom::OnInit(entity);
        node = Host::SceneNode::Create("ShowcaseCoin");
        node->SetPosition({-7, 1, 0});  // left of the title, the demo's own coin mirrored
        // Returns with the node made but audio still null, which is why OnDestroy tests each
        // member.
        if (!Stage::Assets::AssetBus::Source) {
            Log::Info("[showcase] entity: no asset source in this build, so no sprite and no sound");
            return;
        }
        auto view = node->AddComponent<Stage::Assets::Coms::SpriteRendererAssetCom>();
        view->SetAsset(Stage::Assets::AssetBus::LoadSprite("coin", "[showcase] coin entity"));
        // A sprite that didn't load is logged and the sound is tried all the same.
        if (auto renderer = view->SpriteRenderer(); renderer && renderer->GetSprite()) {
            const auto rect = renderer->GetSprite()->GetRect();
            Log::Info("[showcase] sprite: coin {0}x{1} from its bundle on node {2}", rect.width, rect.height, node->Name());
        } else {
            Log::Error("[showcase] sprite: coin did not load");
        }
        audio = std::make_unique<Stage::Audio::AudioManager>(node);
        if (auto channel = audio->Play("beep"); channel && channel->IsPlaying())
            Log::Info("[showcase] sound: beep playing for {0:.2f} s", channel->Clip()->AsAudioClip()->Length());
        else
            Log::Error("[showcase] sound: beep did not play");
    }
    // Releases in reverse order of creation: the audio manager was built on the node, so it is
    // disposed while the node still exists.
    void OnDestroy() override {
        if (audio) audio->Dispose();
        audio.reset();
        if (node) Host::SceneNode::Destroy(node);
        node.reset();
    }
    std::shared_ptr<Host::SceneNode> node;
    std::unique_ptr<Stage::Audio::AudioManager> audio;
};

// What the click starts, queued on the command bus: the entity, the save
// and the packets; it ends when the servers that were given have answered.
class StartCmd : public Stage::Cmds::IGameCmd {
public:
    // The channel name must match the one the listener in Start passes to CmdCount, or the logged
    // count would be for another channel.
    Stage::Cmds::CmdTarget Target() const override { return Stage::Cmds::CmdTarget::Of(std::string("showcase")); }

    // Starts everything and returns without waiting; the replies are picked up by IsEnd on later
    // frames.
    void Execute() override {
        Log::Info("[showcase] command: started on frame {0}", Stage::Core::VelmoEngine::FrameCount());
        auto& s = state();
        s.coin = Stage::Entity::GameEntity::New("showcase_coin", {"showcase"});
        s.coin->NewCom<CoinView>();
        Log::Info("[showcase] entity: {0}", s.coin->ToString());
        saveProgress();
        if (s.tcp) {
            Net::NetContext::StartDetached(Net::NetContext::Executor(), s.tcp->SendPacket(CODE_HELLO, "hello from the showcase"),
                                           "showcase tcp send", s.tcp);
            Log::Info("[showcase] tcp: sent packet {0}", CODE_HELLO);
        }
        if (s.httpUrl) {
            // The URL is copied into the coroutine here, so the exchange doesn't depend on State
            // keeping it.
            Net::NetContext::StartDetached(Net::NetContext::Executor(), exchangeOverHttp(*s.httpUrl), "showcase http exchange");
            Log::Info("[showcase] http: posted packet {0} to {1}", CODE_HTTP_HELLO, *s.httpUrl);
        }
    }

    // A server that wasn't configured counts as done, so with neither port given the command ends
    // on the first call.
    bool IsEnd() override {
        auto& s = state();
        const bool tcpDone = !s.tcp || s.tcp->answered;
        const bool httpDone = !s.httpUrl || s.httpAnswered;
        if (tcpDone && httpDone) return finish(true);
        // Calls 1 to 149 return false and the 150th gives up. The answers are tested first, so one
        // that is there by the 150th call still counts.
        if (++frames >= ANSWER_FRAMES) return finish(false);
        return false;
    }

private:
    // Returns true for both outcomes, since either one ends the command. After a timeout the
    // status line keeps the hint.
    bool finish(bool answered) {
        if (answered) {
            Log::Info("[showcase] done: every step ran");
            if (auto* t = statusText()) t->SetText(localised("showcase.done"));
        } else {
            Log::Error("[showcase] no answer from the packet servers after {0} frames", ANSWER_FRAMES);
        }
        return true;
    }

    int frames = 0;
};

}  // namespace

// Unset, empty and "0" mean off; any other value turns the showcase on, even "false".
bool Active() {
    const auto v = Host::Environment::Get("VELMO_SHOWCASE");
    return v && !v->empty() && *v != "0";
}

void Start(Host::SceneNode& view, const Host::AssetBundleArray& bundles) {
    if (!Active()) return;
    Log::Info("[showcase] boot: the demo module is loaded and was handed {0} bundles", bundles.size());
    Log::Info("[showcase] update screen: title, progress bar and tip drawn on {0}", view.Name());

    // Has to precede the first lookup, or the hint below would show its key.
    loadTexts(bundles);
    const std::string hint = localised("showcase.hint");
    Log::Info("[showcase] text: \"{0}\" (fr: \"{1}\")", hint,
              I18n::I18nEngine::GetText(I18n::LanguageType::French, "showcase.hint").value_or(""));
    addStatusLine(view, hint);

    // UpdateView::Start calls this before runDemo creates the button, so the listener is in place
    // for the first click. Each message queues a new StartCmd with its own frame count.
    Msg::MsgBus::AddListener(MSG_START, Msg::MsgListener([](Msg::MsgData* msg) {
                                 Log::Info("[showcase] message: {0} received from {1}", MSG_START, msg ? msg->GetString("from") : "?");
                                 Stage::Cmds::GameCmdBus::Execute(std::make_shared<StartCmd>());
                                 Log::Info("[showcase] command: queued on the command bus ({0} on its channel)",
                                           Stage::Cmds::GameCmdBus::CmdCount(std::string("showcase")));
                             }),
                             false, "showcase");

    if (auto port = portFromEnv("VELMO_SHOWCASE_TCP_PORT")) {
        auto& s = state();
        s.tcp = std::make_shared<PacketClient>("127.0.0.1", *port);
        // Set before Connect is started, so the delay already applies to the first retry.
        s.tcp->RetryDelay = std::chrono::milliseconds(100);
        Net::NetContext::StartDetached(Net::NetContext::Executor(), s.tcp->Connect(), "showcase tcp", s.tcp);
    }
    // Only stores the address; the request itself is made by StartCmd::Execute.
    if (auto port = portFromEnv("VELMO_SHOWCASE_HTTP_PORT")) state().httpUrl = "http://127.0.0.1:" + std::to_string(*port) + "/game";
}

void LoggedIn(const std::string& result) {
    if (!Active()) return;
    // What came with the answer is a credential and stays out of the log.
    Log::Info("[showcase] login: the platform answered {0}", result);
}

void Clicked(float x, float y) {
    if (!Active()) return;
    Log::Info("[showcase] click: StartButton at ({0}, {1})", x, y);
    ++state().clicks;
    // The listener prints the "from" value as the sender.
    Msg::MsgBus::SendMsg(MSG_START, "from", std::string("StartButton"));
}

// Also runs when the showcase was off, so tcp and coin are tested before use.
void Stop() {
    auto& s = state();
    // The detached tasks were given this pointer too, so resetting it alone need not end the
    // client; Disconnect comes first.
    if (s.tcp) s.tcp->Disconnect();
    s.tcp.reset();
    // Destroys the entity explicitly instead of relying on the last reference going away.
    if (s.coin) s.coin->Destroy();
    s.coin.reset();
    // Pending changes reach the persist queue, which the process drains at exit.
    s.archive.reset();
    Msg::MsgBus::RemoveListener(MSG_START);
}

}  // namespace Demo::Showcase
