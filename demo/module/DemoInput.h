#pragma once
// The demo's one button: a canvas with "StartButton" in the lower-left
// corner of the screen (100..300 x 100..180 pixels) whose click is logged,
// labelled "Start" in `font` (no label when it is null).

#include <memory>

#include "host/assets/Asset.h"

void CreateDemoButton(const std::shared_ptr<Tech::Velmo::Host::Asset>& font);
