/*
 * Playing by name loads a clip and passes it to the clip overload, which picks an idle channel or
 * makes one, applies the manager's volume and mute, and starts it. The channels' audio sources are
 * components of the scene node given at construction, so a new channel needs that node alive.
 * Failure reaches the caller as null; exceptions from the channel calls are logged and turned into
 * null too.
 */
#include "velmo_stage/Audio/AudioManager.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Assets/AssetBus.h"

namespace Tech::Velmo::Stage::Audio {

using ::Tech::Velmo::Logger::Log;

AudioManager::AudioManager(std::shared_ptr<Host::SceneNode> go) : sceneNode(std::move(go)) {}

std::shared_ptr<AudioChannel> AudioManager::Play(const std::string& name, bool loop) {
    auto clip = Assets::AssetBus::LoadAsset(name, Host::AssetClasses::AudioClip,
                                            "[AudioManager]" + (sceneNode ? sceneNode->Name() : std::string()));
    if (!clip) {
        Log::Error("Cannot find AudioClip : " + name);
        return nullptr;
    }
    auto channel = Play(clip, loop);
    // This call loaded the handle, so it must not outlive a refusal.
    if (!channel || channel->Clip() != clip) clip->Dispose();
    return channel;
}

std::shared_ptr<AudioChannel> AudioManager::Play(const std::shared_ptr<Assets::AssetRef>& clip, bool loop) {
    if (!clip) return nullptr;
    try {
        auto channel = FindFreeChannel();
        if (!channel) return nullptr;
        // SetVolume skips channels that are not playing, so a reused channel may still hold an
        // older value until it is set here.
        channel->AudioCom()->SetVolume(volume);
        channel->AudioCom()->SetMute(mute);
        channel->Play(clip, loop);
        return channel;
    } catch (...) {
        Log::Error("Play audio error", std::current_exception());
        return nullptr;
    }
}

std::shared_ptr<AudioChannel> AudioManager::FindFreeChannel() {
    for (const auto& c : channels)
        if (c->AudioCom() && !c->AudioCom()->IsDestroyed() && !c->AudioCom()->IsPlaying()) return c;
    return NewChannel();
}

std::shared_ptr<AudioChannel> AudioManager::NewChannel() {
    // With the default limit of 8, a pool of 7 still gains a channel and a pool of 8 gets null.
    // Lowering the limit later stops growth but removes no channel.
    if (static_cast<int>(channels.size()) >= MaxChannelCount) {
        Log::Info("Max audio channel number : " + std::to_string(MaxChannelCount));
        return nullptr;
    }
    if (!sceneNode || sceneNode->IsDestroyed()) {
        Log::Error("The SceneNode to which the sound was added has been destroyed");
        return nullptr;
    }
    auto channel = std::make_shared<AudioChannel>(sceneNode->AddComponent<Host::AudioSource>());
    channels.push_back(channel);
    return channel;
}

void AudioManager::SetVolume(float value) {
    if (value == volume) return;
    volume = value;
    for (const auto& c : channels)
        if (c->IsPlaying()) c->AudioCom()->SetVolume(value);
}

void AudioManager::SetMute(bool value) {
    if (value == mute) return;
    mute = value;
    for (const auto& c : channels)
        if (c->AudioCom() && !c->AudioCom()->IsDestroyed()) c->AudioCom()->SetMute(value);
}

void AudioManager::StopAll() {
    for (const auto& c : channels) c->Stop();
}

void AudioManager::Dispose() {
    for (const auto& c : channels) {
        c->Stop();
        if (c->AudioCom() && !c->AudioCom()->IsDestroyed()) Host::Component::DestroyImmediate(c->AudioCom());
    }
    // The destructor calls Dispose as well, so the emptied pool turns a repeated call into a
    // no-op.
    channels.clear();
}

}  // namespace Tech::Velmo::Stage::Audio
