/*
 * Adapts a shared IOnFrame object to the OnFrameItem interface by forwarding to it, keeping the
 * object alive for as long as the entry exists.
 */
#pragma once

#include <memory>

#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"
#include "velmo_stage/Frames/OnFrameItem.h"

namespace Tech::Velmo::Stage::Frames {

// A frame-bus entry that holds its object strongly.
class VELMO_STAGE_API FixedOnFrameItem : public OnFrameItem {
public:
    // The object must not be null, since the methods dereference it unchecked; FrameBus::Add turns
    // null away beforehand.
    explicit FixedOnFrameItem(std::shared_ptr<IOnFrame> o) : obj(std::move(o)) {}

    float Execute() override { return obj->OnFrame(); }
    std::string TypeName() const override { return TypeNameOf(*obj); }
    std::string Detail() const override { return detailHead() + "\n" + TextOf(*obj); }
    std::string ToString() const override { return TextOf(*obj); }

    std::shared_ptr<IOnFrame> obj;
};

}  // namespace Tech::Velmo::Stage::Frames
