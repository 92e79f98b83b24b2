/*
 * Ties an audio source to the asset handle of the clip it plays. Play takes the handle and
 * registers the channel with FrameBus, whose calls to OnFrame release it after the sound has
 * ended; Stop releases it and unregisters at once.
 */
#include "velmo_stage/Audio/AudioChannel.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Frames/FrameBus.h"

namespace Tech::Velmo::Stage::Audio {

AudioChannel::AudioChannel(std::shared_ptr<Host::AudioSource> com) : audioCom(std::move(com)) {}

void AudioChannel::Play(std::shared_ptr<Assets::AssetRef> asset, bool loop) {
    if (!asset || !audioCom || audioCom->IsDestroyed()) return;
    if (!audioCom->IsActiveAndEnabled()) {
        Logger::Log::Error("Audio Channel is not active");
        return;
    }
    assetHandler.Set(std::move(asset));
    // The move above empties asset, so the clip has to be read back through the handler.
    audioCom->SetClip(assetHandler.Target()->AsAudioClip());
    audioCom->SetLoop(loop);
    audioCom->Play();
    Frames::FrameBus::Add(shared_from_this(), false);
}

void AudioChannel::Stop() {
    if (!audioCom || audioCom->IsDestroyed()) return;
    audioCom->Stop();
    assetHandler.Dispose();
    Frames::FrameBus::Remove(this);
}

float AudioChannel::OnFrame() {
    if (IsPlaying()) return 1;
    assetHandler.Dispose();
    return -1;
}

}  // namespace Tech::Velmo::Stage::Audio
