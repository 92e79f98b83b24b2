#pragma once
// An entry of the frame bus: the timing of one registered object.

#include <cstdint>
#include <string>

#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Frames {

class IOnFrame;

class VELMO_STAGE_API OnFrameItem : public Sys::Object {
public:
    // The delay the last call returned; 0 for a new entry.
    float callTime = 0;
    // Frame time accumulated while waiting for callTime.
    float passTime = 0;
    // Wall-clock time spent in the callback, in 100 ns ticks (development mode only).
    std::int64_t executeTicks = 0;

    // Runs the callback; the base entry has none and leaves (-1).
    virtual float Execute() { return -1; }
    // Full type name of the object; empty when there is none.
    virtual std::string TypeName() const { return {}; }
    // "OnFrame(type,callTime=0.5000,passTime=0.1000,execTime=0.0000)" and, while
    // the object lives, a line feed and its text form.
    virtual std::string Detail() const;

    // The text form of any frame object: its ToString() when it is an Object, else its type name.
    static std::string TextOf(const IOnFrame& obj);
    static std::string TypeNameOf(const IOnFrame& obj);

protected:
    std::string detailHead() const;
};

}  // namespace Tech::Velmo::Stage::Frames
