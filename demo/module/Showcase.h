#pragma once
// The showcase: one path through the framework that a person can follow in
// the log, every step logged as a "[showcase] ..." line. `./velmo demo` runs
// it: it sets VELMO_SHOWCASE=1 and the ports of the local packet servers
// (VELMO_SHOWCASE_TCP_PORT, VELMO_SHOWCASE_HTTP_PORT), and clicks StartButton
// with an input script. Without VELMO_SHOWCASE the demo behaves as before.

#include <string>

#include "host/assets/AssetBundle.h"
#include "host/scene/SceneNode.h"

namespace Demo::Showcase {

bool Active();

// After the update screen is drawn: the localised text, the packet client,
// and the listener of the start message.
void Start(Tech::Velmo::Host::SceneNode& view, const Tech::Velmo::Host::AssetBundleArray& bundles);

// The platform's login answer.
void LoggedIn(const std::string& result);

// StartButton was clicked at (x, y).
void Clicked(float x, float y);

// The update screen is going away: the archive is written and closed, the
// packet client stops.
void Stop();

}  // namespace Demo::Showcase
