#pragma once

#include <memory>

#include "velmo_stage/Export.h"
#include "velmo_stage/Frames/IOnFrame.h"
#include "velmo_stage/Frames/OnFrameItem.h"

namespace Tech::Velmo::Stage::Frames {

// A frame-bus entry that holds its object weakly: once the object has no
// owners left the entry returns -1 and leaves the bus.
class VELMO_STAGE_API WeakOnFrameItem : public OnFrameItem {
public:
    explicit WeakOnFrameItem(const std::shared_ptr<IOnFrame>& o) : _ref(o) {}

    float Execute() override {
        if (auto target = _ref.lock()) return target->OnFrame();
        return -1;
    }
    std::string TypeName() const override {
        auto target = _ref.lock();
        return target ? TypeNameOf(*target) : std::string();
    }
    std::string Detail() const override {
        auto target = _ref.lock();
        return target ? detailHead() + "\n" + TextOf(*target) : detailHead();
    }
    std::string ToString() const override {
        auto target = _ref.lock();
        return target ? TextOf(*target) : std::string();
    }

    std::weak_ptr<IOnFrame> _ref;
};

}  // namespace Tech::Velmo::Stage::Frames
