#pragma once
// Root of framework objects that need a text form, a hash code and type names.

#include <cstdint>
#include <string>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Sys {

class VELMO_LITE_API Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object() = default;

    // The text form; by default the full type name.
    virtual std::string ToString() const;
    // Identity hash unless a class defines its own. Registries keyed by hash
    // code put two objects with equal codes into one slot.
    virtual std::int32_t GetHashCode() const;
    // Identity unless a class defines its own.
    virtual bool Equals(const Object& other) const { return this == &other; }

    // "Tech.Velmo.Msg.MsgData" and "MsgData".
    const std::string& GetTypeFullName() const;
    std::string GetTypeName() const;

    // The identity hash of any address, as GetHashCode gives by default.
    static std::int32_t IdentityHash(const void* address);
};

}  // namespace Tech::Velmo::Sys
