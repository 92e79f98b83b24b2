#pragma once
// The update screen's look: a full-screen canvas with a background, a title,
// a progress bar that fills while the demo runs, and the tip of the day.

#include "host/assets/AssetBundle.h"
#include "host/scene/SceneNode.h"

namespace Demo {

// Dresses the "UpdateView" node and its "Background", "ProgressBar/Fill" and
// "Tips" children; texts use the font of the "font" bundle.
void BuildUpdateScreenUI(Tech::Velmo::Host::SceneNode& view, const Tech::Velmo::Host::AssetBundleArray& bundles);

// The demo's font (DejaVuSans from the "font" bundle), or null without that bundle.
std::shared_ptr<Tech::Velmo::Host::Asset> DemoFont(const Tech::Velmo::Host::AssetBundleArray& bundles);

}  // namespace Demo
