#pragma once
// AudioChannel: one audio player of an AudioManager. It holds a counted
// handle on the clip it plays and releases it at the first poll (once a
// second) that finds the sound over.

#include <memory>

#include "host/audio/AudioSource.h"
#include "velmo_stage/Assets/AssetRefHandler.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"

namespace Tech::Velmo::Stage::Audio {

class VELMO_STAGE_API AudioChannel : public Frames::IOnFrame,
                                     public std::enable_shared_from_this<AudioChannel> {
public:
    explicit AudioChannel(std::shared_ptr<Host::AudioSource> audioCom);

    const std::shared_ptr<Host::AudioSource>& AudioCom() const { return audioCom; }
    // The handle of the clip being played, or null.
    const std::shared_ptr<Assets::AssetRef>& Clip() const { return assetHandler.Target(); }
    bool IsPlaying() const { return audioCom && !audioCom->IsDestroyed() && audioCom->IsPlaying(); }

    // Holds `asset` and plays its clip; the channel then takes care of the handle.
    void Play(std::shared_ptr<Assets::AssetRef> asset, bool loop);
    void Stop();
    float OnFrame() override;

private:
    Assets::AssetRefHandler assetHandler;
    std::shared_ptr<Host::AudioSource> audioCom;
};

}  // namespace Tech::Velmo::Stage::Audio
