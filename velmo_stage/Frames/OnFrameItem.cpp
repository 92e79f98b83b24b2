/*
 * Builds the diagnostic text of frame-bus entries, falling back to the type name for objects
 * without a text form of their own.
 */
#include "velmo_stage/Frames/OnFrameItem.h"

#include <fmt/format.h>

#include "velmo_lite/Sys/TypeNames.h"
#include "velmo_stage/Frames/IOnFrame.h"

namespace Tech::Velmo::Stage::Frames {

std::string OnFrameItem::detailHead() const {
    // The time is printed as raw ticks, not seconds: 10000 ticks, one millisecond, show as
    // execTime=10000.0000.
    return fmt::format("OnFrame({0},callTime={1:.4f},passTime={2:.4f},execTime={3:.4f})", TypeName(),
                       callTime, passTime, static_cast<double>(executeTicks));
}

std::string OnFrameItem::Detail() const {
    return detailHead();
}

std::string OnFrameItem::TextOf(const IOnFrame& obj) {
    if (const auto* o = dynamic_cast<const Sys::Object*>(&obj)) return o->ToString();
    return TypeNameOf(obj);
}

std::string OnFrameItem::TypeNameOf(const IOnFrame& obj) {
    return Sys::TypeNames::FullName(typeid(obj));
}

}  // namespace Tech::Velmo::Stage::Frames
