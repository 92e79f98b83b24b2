/*
 * Keeps one list of sources in the order they were started, which the mixer walks. A source is in
 * it once while playing_ is true and not otherwise, so code that changes one must change the
 * other. Nothing ticks: position and end are computed from startedAt_ and the clock when asked.
 */
#include "host/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "host/core/EngineLog.h"
#include "host/scene/SceneNode.h"

VELMO_HOST_COMPONENT(Tech::Velmo::Host::AudioSource)

namespace Tech::Velmo::Host {

namespace {

std::vector<AudioSource*>& started() {
    static std::vector<AudioSource*> sources;
    return sources;
}

void forget(AudioSource* source) {
    auto& list = started();
    list.erase(std::remove(list.begin(), list.end(), source), list.end());
}

}  // namespace

AudioSource::~AudioSource() {
    if (playing_) forget(this);
}

// The span holds only until the list next changes, as Play can reallocate it and Stop shifts its
// elements.
std::span<AudioSource* const> AudioSource::Started() { return started(); }

double AudioSource::now() { return ::Tech::Velmo::Host::Time::RealtimeSinceStartup(); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip != clip_ && playing_) {
        playing_ = false;
        forget(this);
    }
    clip_ = std::move(clip);
}

void AudioSource::SetLoop(bool loop) {
    // Turning looping off mid-sound lets the current pass finish.
    if (loop_ && !loop && playing_ && clip_ && clip_->Length() > 0) {
        // A 3-second loop started at 10 and switched at 17.5 is 1.5 in, so the pass is dated from
        // 16; with the old start it would count as run out.
        double into = std::fmod(now() - startedAt_, clip_->Length());
        startedAt_ = now() - into;
    }
    loop_ = loop;
}

// NaN needs its own case because clamp would pass it on.
void AudioSource::SetVolume(float volume) { volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

void AudioSource::Play() {
    if (!clip_ || clip_->IsDestroyed()) {
        EngineLog::Warning("AudioSource on " + std::string(Node() ? Node()->Name() : "?") + " has no clip to play");
        return;
    }
    if (!IsActiveAndEnabled()) {
        EngineLog::Warning("Can not play a disabled audio source");
        return;
    }
    // A replay starts a new voice, after the ones started before it.
    if (playing_) forget(this);
    playing_ = true;
    startedAt_ = now();
    started().push_back(this);
}

void AudioSource::Stop() {
    if (!playing_) return;
    playing_ = false;
    forget(this);
}

bool AudioSource::IsPlaying() const {
    if (!playing_ || !clip_ || clip_->IsDestroyed() || IsDestroyed()) return false;
    // A looping clip of length 0 counts as not playing, which also keeps Time from calling fmod
    // with 0.
    return loop_ ? clip_->Length() > 0 : now() - startedAt_ < clip_->Length();
}

double AudioSource::Time() const {
    if (!IsPlaying()) return 0;
    double t = now() - startedAt_;
    return loop_ ? std::fmod(t, clip_->Length()) : t;
}

// The copy shares the clip but not playing_ or startedAt_, so it begins stopped and outside the
// list.
std::shared_ptr<Component> AudioSource::CloneComponent() const {
    auto c = std::make_shared<AudioSource>();
    c->clip_ = clip_;
    c->loop_ = loop_;
    c->volume_ = volume_;
    c->mute_ = mute_;
    return c;
}

}  // namespace Tech::Velmo::Host
