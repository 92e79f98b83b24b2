#pragma once
// AudioManager: plays clips on a pool of channels attached to one scene
// node. The pool grows on demand up to MaxChannelCount and reuses any
// channel that is not playing. Volume and mute apply to the whole manager.

#include <memory>
#include <string>
#include <vector>

#include "host/scene/SceneNode.h"
#include "velmo_stage/Audio/AudioChannel.h"
#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Audio {

class VELMO_STAGE_API AudioManager {
public:
    explicit AudioManager(std::shared_ptr<Host::SceneNode> go);
    ~AudioManager() { Dispose(); }
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    int MaxChannelCount = 8;

    // The pool, in the order the channels were made.
    const std::vector<std::shared_ptr<AudioChannel>>& Channels() const { return channels; }
    const std::shared_ptr<Host::SceneNode>& SceneNode() const { return sceneNode; }

    // Loads the clip through AssetBus and plays it; the handle is released
    // again when no channel takes it.
    std::shared_ptr<AudioChannel> Play(const std::string& name, bool loop = false);
    // Null when no channel is free; the caller keeps `clip` then.
    std::shared_ptr<AudioChannel> Play(const std::shared_ptr<Assets::AssetRef>& clip, bool loop = false);
    std::shared_ptr<AudioChannel> FindFreeChannel();
    std::shared_ptr<AudioChannel> NewChannel();

    float Volume() const { return volume; }
    void SetVolume(float value);
    bool Mute() const { return mute; }
    void SetMute(bool value);

    void StopAll();
    void Dispose();

private:
    std::vector<std::shared_ptr<AudioChannel>> channels;
    std::shared_ptr<Host::SceneNode> sceneNode;
    float volume = 1.0f;
    bool mute = false;
};

}  // namespace Tech::Velmo::Stage::Audio
