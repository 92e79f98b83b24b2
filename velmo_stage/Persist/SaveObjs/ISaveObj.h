#pragma once
// A saved object kept live by a save-object archive. Implementations must be
// default-constructible.

#include <optional>
#include <string>
#include <string_view>

#include "velmo_lite/Sys/Object.h"

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

class ISaveObjOwner;

class VELMO_STAGE_API ISaveObj : public Sys::Object {
public:
    virtual const std::string& Id() const = 0;
    virtual void Id(std::string id) = 0;
    // The archive the object reports its changes to; not owned.
    virtual ISaveObjOwner* Owner() const = 0;
    virtual void Owner(ISaveObjOwner* owner) = 0;
    // Loads the object from its stored text (absent: none stored).
    virtual void FromSaveData(std::optional<std::string_view> str) = 0;
    virtual std::optional<std::string> ToSaveData() const = 0;
};

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
