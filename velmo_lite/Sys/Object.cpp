#include "velmo_lite/Sys/Object.h"

#include "velmo_lite/Sys/TypeNames.h"

namespace Tech::Velmo::Sys {

std::string Object::ToString() const { return GetTypeFullName(); }

std::int32_t Object::GetHashCode() const { return IdentityHash(this); }

const std::string& Object::GetTypeFullName() const { return TypeNames::FullName(typeid(*this)); }

std::string Object::GetTypeName() const { return TypeNames::SimpleName(typeid(*this)); }

std::int32_t Object::IdentityHash(const void* address) {
    // Fold the address so that aligned allocations still spread over the
    // 32-bit range; equal addresses always give equal codes.
    auto v = reinterpret_cast<std::uintptr_t>(address);
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

}  // namespace Tech::Velmo::Sys
