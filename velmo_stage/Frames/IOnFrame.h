#pragma once

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Frames {

// A per-frame callback of the frame bus. The result is the delay before the
// next call in seconds of scaled game time: below 0 leaves the bus, 0 calls
// again on the next frame, above 0 waits that long.
class VELMO_STAGE_API IOnFrame {
public:
    virtual ~IOnFrame() = default;
    virtual float OnFrame() = 0;
};

}  // namespace Tech::Velmo::Stage::Frames
