#pragma once
// An audio player component. Playing is a state that ends when the clip's
// length of real time has passed on the host clock (never, while looping),
// so a manual clock drives it exactly in tests. What is heard comes from the
// mixer (AudioMixer), which reads the started sources' clips from the time
// each was started.

#include <memory>
#include <span>

#include "host/audio/AudioClip.h"
#include "host/core/Component.h"
#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API AudioSource : public Component {
public:
    ~AudioSource() override;

    std::shared_ptr<AudioClip> Clip() const { return clip_; }
    // Changing the clip stops the sound that is playing.
    void SetClip(std::shared_ptr<AudioClip> clip);

    bool Loop() const { return loop_; }
    void SetLoop(bool loop);
    // 0..1; other values are clamped.
    float Volume() const { return volume_; }
    void SetVolume(float volume);
    bool Mute() const { return mute_; }
    void SetMute(bool mute) { mute_ = mute; }

    // Starts the clip from its beginning. Without a clip, or while the
    // component is not active and enabled, it is reported on the engine log
    // and nothing plays.
    void Play();
    void Stop();
    bool IsPlaying() const;
    // Seconds into the clip (wrapping while looping); 0 when not playing.
    double Time() const;

    // Play() was called and neither Stop() nor a new clip ended it (the clip
    // may have run out since: see IsPlaying).
    bool PlayRequested() const { return playing_; }
    // Real time since start-up at which the current pass of the clip began.
    double StartedAt() const { return startedAt_; }
    // The sources with PlayRequested, in the order they were started.
    static std::span<AudioSource* const> Started();

    std::shared_ptr<Component> CloneComponent() const override;

protected:
    void OnDisable() override { Stop(); }

private:
    static double now();

    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    float volume_ = 1;
    bool mute_ = false;
    bool playing_ = false;
    double startedAt_ = 0;
};

}  // namespace Tech::Velmo::Host
