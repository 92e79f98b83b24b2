/*
 * Wraps a delegate as a frame-bus object, with an optional description that shows up in its text
 * form.
 */
#pragma once

#include <optional>
#include <string>

#include "velmo_lite/Sys/Delegate.h"
#include "velmo_lite/Sys/Object.h"
#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"

namespace Tech::Velmo::Stage::Frames {

// Lets a plain function ride the frame bus.
class VELMO_STAGE_API OnFrameProxy : public Sys::Object, public IOnFrame {
public:
    OnFrameProxy() = default;
    OnFrameProxy(Sys::Delegate<float()> fun, std::optional<std::string> desc = std::nullopt)
        : Fun(std::move(fun)), Desc(std::move(desc)) {}

    // An empty Fun returns -1, which takes the proxy off the bus at its first call; otherwise the
    // function's result sets the delay.
    float OnFrame() override { return Fun ? Fun() : -1.0f; }
    std::string ToString() const override { return "OnFrameProxy(" + Desc.value_or("") + ")"; }

    Sys::Delegate<float()> Fun;
    std::optional<std::string> Desc;
};

}  // namespace Tech::Velmo::Stage::Frames
