/*
 * Reads vector values out of messages through one template, which the four public getters
 * instantiate with their type and the name to show in the log. Failures give a zero vector, so
 * callers can't tell them from a stored zero.
 */
#include "velmo_stage/VelmoLiteExtension.h"

#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::Stage {

namespace {

template <class V>
V getVector(const Msg::MsgData& msg, std::string_view propName, std::string_view typeName) {
    const Msg::MsgValue& v = msg.GetData(propName);
    // Null is tested before the type, since it would otherwise be logged as a mismatch.
    if (v.IsNull()) return V{};
    // Get yields a pointer that is null when the stored type doesn't match.
    if (const V* p = v.Get<V>()) return *p;
    Logger::Log::Error("Property \"{0}\" in {1} messgae not a {2}, real type : {3}", propName, msg.Name,
                       typeName, v.TypeName());
    return V{};
}

}  // namespace

Host::Vector2 VelmoLiteExtension::GetVector2(const Msg::MsgData& msg, std::string_view propName) {
    return getVector<Host::Vector2>(msg, propName, "Vector2");
}
Host::Vector3 VelmoLiteExtension::GetVector3(const Msg::MsgData& msg, std::string_view propName) {
    return getVector<Host::Vector3>(msg, propName, "Vector3");
}
Host::Vector2Int VelmoLiteExtension::GetVector2Int(const Msg::MsgData& msg, std::string_view propName) {
    return getVector<Host::Vector2Int>(msg, propName, "Vector2Int");
}
Host::Vector3Int VelmoLiteExtension::GetVector3Int(const Msg::MsgData& msg, std::string_view propName) {
    return getVector<Host::Vector3Int>(msg, propName, "Vector3Int");
}

}  // namespace Tech::Velmo::Stage
