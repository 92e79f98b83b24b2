/*
 * Drives the demo once the boot sequence has handed over its bundles. The SetLoadedBundles message
 * stores them, Start dresses the node and starts the showcase, and runDemo walks through login,
 * sharing, analytics, push, the button and the assets, logging as it goes. Start reads bundles_,
 * so the message has to arrive before it for texts and font to appear. Later steps run from
 * callbacks and the frame bus. OnDestroy stops the showcase and the sound before it unloads the
 * bundles.
 */
#include "demo/module/UpdateView.h"

#include "demo/module/UpdateScreenUI.h"

#include <fmt/format.h>

#include <any>
#include <cstdlib>
#include <memory>
#include <optional>

#include "boot/FileManager.h"
#include "boot/InstalledAssets.h"
#include "demo/module/DemoInput.h"
#include "demo/module/Showcase.h"
#include "boot/PlatformUtil.h"
#include "boot/platform/AnalyticsHelper.h"
#include "boot/platform/PlatformManager.h"
#include "boot/platform/PushHelper.h"
#include "host/core/Application.h"
#include "host/core/Environment.h"
#include "host/core/ComponentRegistry.h"
#include "host/scene/SceneNode.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Assets/AssetBus.h"
#include "velmo_stage/Assets/Coms/SpriteRendererAssetCom.h"
#include "velmo_stage/Assets/NewAssetBundleSource.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Core/VelmoPlugins.h"
#include "velmo_stage/Frames/FrameBus.h"
#include "velmo_stage/Frames/IOnFrame.h"

using namespace Tech::Velmo;
using Logger::Log;

VELMO_HOST_COMPONENT(UpdateView)

namespace {

// Counts frames on the frame bus and leaves it after five.
class FrameCounter : public Stage::Frames::IOnFrame {
public:
    // The result tells the bus what to do next: calls 1 to 4 return 0 and stay on it, the fifth
    // returns -1 and leaves.
    float OnFrame() override {
        ++frames;
        Log::Info("[demo] frame bus item, call {0}", frames);
        return frames < 5 ? 0.0f : -1.0f;
    }
    int frames = 0;
};

}  // namespace

UpdateView::UpdateView() {
    DeclareMessage("SetLoadedBundles", [this](const std::any& arg) {
        // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a
        // wrong argument is logged. The any must hold the array itself; a pointer to one would not
        // match.
        if (const auto* bundles = std::any_cast<Host::AssetBundleArray>(&arg)) setLoadedBundles(*bundles);
        else Log::Error("SetLoadedBundles without an array of bundles");
    });
}

void UpdateView::setLoadedBundles(const Host::AssetBundleArray& bundles) {
    // Null entries are kept, so each later loop over bundles_ has to test them. A "font" bundle
    // followed by a null logs as 2 bundles (1 loaded): font, <empty>.
    bundles_ = bundles;
    std::string names;
    int loaded = 0;
    for (const auto& b : bundles) {
        if (!names.empty()) names += ", ";
        names += b ? b->Name() : std::string("<empty>");
        if (b) ++loaded;
    }
    Log::Info("[demo] UpdateView received {0} bundles ({1} loaded): {2}", bundles.size(), loaded, names);
    // The boot benchmark stops the clock here.
    if (Tech::Velmo::Host::Environment::Get("VELMO_DEMO_QUIT_ON_BUNDLES"))
        if (auto* app = Host::Application::Current()) app->Quit();
}

void UpdateView::Start() {
    Log::Info("[demo] UpdateView started on node {0}", Node() ? Node()->Name() : std::string("?"));
    if (Node()) {
        // Builds the screen first, because the showcase copies the title's font for its status
        // line.
        Demo::BuildUpdateScreenUI(*Node(), bundles_);
        Demo::Showcase::Start(*Node(), bundles_);
    }
    runDemo();
}

void UpdateView::runDemo() {
    // The game-logic plug-ins of this module (engine start ran before it was loaded).
    Stage::Core::VelmoPlugins::Init();

    Log::Info("[demo] channel {0} on {1}, package {2}", PlatformUtil::GetChannel(), PlatformUtil::GetPlatformName(),
              FileManager::Instance()->GetReadOnlyPath());

    // A text asset from one of the bundles the boot sequence handed over.
    for (const auto& b : bundles_) {
        // The first bundle with a "welcome" text wins and ends the search; having none is not an
        // error.
        if (!b) continue;
        if (auto text = std::dynamic_pointer_cast<Host::TextAsset>(b->LoadAsset("welcome", "TextAsset"))) {
            std::string t = text->Text();
            while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
            Log::Info("[demo] {0}/welcome: {1}", b->Name(), t);
            break;
        }
    }

    auto sdk = PlatformManager::PlatformSDK();
    // The login callback is handed to the SDK object itself. A strong pointer captured in it would
    // form a cycle if the SDK stored the callback, so it holds a weak one and locks it when the
    // answer comes.
    std::weak_ptr<PlatformSDK> platform = sdk;
    sdk->SDKLogin([platform](const std::string& result, const std::string&, const std::string&) {
        Log::Info("[demo] login answered {0}", result);
        // Only the result is passed on; the other two strings of the answer are left unnamed and
        // unused.
        Demo::Showcase::LoggedIn(result);
        // A purchase once logged in; the debug platform never answers it.
        if (auto live = platform.lock(); live && result == "success")
            live->SDKRecharge("demo-order-1", "gem_pack_1", "s1", "google", [](bool ok) {
                Log::Info("[demo] purchase answered {0}", ok ? "True" : "False");
            });
    });
    std::string link;
    // The sample has outer spaces, upper-case letters and a ".." segment, which gives the
    // normalisation several things to handle.
    bool ok = PlatformSDK::TryNormalizeShareLink("  HTTPS://Example.COM/share/../invite?id=7 ", link);
    Log::Info("[demo] share link {0} -> {1}", ok ? "True" : "False", link);

    AnalyticsHelper::ReportRewardAd({0.012, "DemoNetwork", "REWARDED", "demo-unit", ""});
    if (auto push = PushHelper::Instance()) {
        push->AddLocalNotification(PushHelper::LocalNotificationID::ActivityStart, 3600, "Velmo", "Come back!");
        push->AddLocalNotification();
        Log::Info("[demo] push registration id '{0}', queued notifications {1}", push->GetRegistrationId(), push->PushDataQue().size());
    }

    // Comes after Showcase::Start, so a click finds the listener registered. Without the "font"
    // bundle the font is null and the button has no label.
    CreateDemoButton(Demo::DemoFont(bundles_));
    showAssets();
    // No pointer to the counter is kept here; its lifetime is left to the bus.
    Stage::Frames::FrameBus::Add(std::make_shared<FrameCounter>());
    // Neither this lambda nor the delayed one captures the view, so both can still run after it is
    // destroyed.
    Stage::Core::VelmoEngine::NextFrameInvoke(Sys::Delegate<void()>([] { Log::Info("[demo] next-frame action ran"); }));
    Stage::Core::VelmoEngine::DelayInvoke(0.5f, Sys::Delegate<void()>([] {
        Log::Info("[demo] delayed call after 0.5 s of game time; frame {0}. Demo done.", Stage::Core::VelmoEngine::FrameCount());
        // The showcase waits for its click; the run's frame limit ends it.
        if (Demo::Showcase::Active()) return;
        if (auto* app = Host::Application::Current()) app->Quit();
    }));
}

// A sprite and a sound through the asset bus, from the bundles the
// description of the install folder lists (demo_media, which depends on demo_shared).
void UpdateView::showAssets() {
    using namespace Stage::Assets;
    InstalledAssets::Use();

    auto coin = Host::SceneNode::Create("DemoCoin");
    coin->SetPosition({7, 1, 0});  // right of the title, clear of the texts below the centre
    auto view = coin->AddComponent<Coms::SpriteRendererAssetCom>();
    view->SetAsset(AssetBus::LoadSprite("coin", "[demo] coin view"));
    // A renderer or sprite that isn't there only skips this report; the sound below is still
    // tried.
    if (auto renderer = view->SpriteRenderer(); renderer && renderer->GetSprite()) {
        auto sprite = renderer->GetSprite();
        Log::Info("[demo] sprite coin {0}x{1} of a {2}x{3} texture, pivot ({4}, {5}), {6} pixels per unit", sprite->GetRect().width,
                  sprite->GetRect().height, sprite->Texture()->Width(), sprite->Texture()->Height(), sprite->NormalizedPivot().x,
                  sprite->NormalizedPivot().y, sprite->PixelsPerUnit());
    }
    // Held in a member because the sound outlasts this function; a local manager would be
    // destroyed on return, with the clip barely begun.
    audio_ = std::make_unique<Stage::Audio::AudioManager>(NodePtr());
    if (auto channel = audio_->Play("beep")) {
        auto clip = channel->Clip()->AsAudioClip();
        Log::Info("[demo] playing beep: {0} Hz, {1} channel(s), {2:.2f} s, playing {3}", clip->Frequency(), clip->Channels(),
                  clip->Length(), channel->IsPlaying() ? "True" : "False");
    }
    // Logs the first line only. Without a line break find returns npos and substr then takes the
    // whole text.
    if (auto credits = AssetBus::LoadText("credits")) Log::Info("[demo] demo_shared/credits: {0}", credits->substr(0, credits->find('\n')));
    // The asset report's end-to-end test checks that a handle left alive is named with its owner.
    if (Tech::Velmo::Host::Environment::Get("VELMO_DEMO_KEEP_HANDLE")) {
        // Static, so the handle outlives both this function and the view, and the dump below still
        // finds it held.
        static std::shared_ptr<AssetRef> kept;
        kept = AssetBus::LoadAsset("credits", "TextAsset", "[demo] kept on purpose");
    }
    // Comes last, so the report covers what was loaded above.
    Log::Info("[demo] assets:\n{0}", AssetBus::Dump());
}

void UpdateView::OnDestroy() {
    // The showcase's coin has its own sprite and sound, so it goes before the bundles are
    // unloaded.
    Demo::Showcase::Stop();
    // The audio manager exists only if runDemo got as far as showAssets, hence the test. Playback
    // ends before the clips' bundles go.
    if (audio_) audio_->Dispose();
    audio_.reset();
    // The screen owns the bundles it was given.
    for (auto& b : bundles_)
        if (b) b->Unload(true);
    // Dropped after unloading, so Bundles() doesn't hand out bundles that are already unloaded.
    bundles_.clear();
}
