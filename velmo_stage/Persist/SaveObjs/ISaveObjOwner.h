#pragma once

#include "velmo_stage/Export.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

class ISaveObj;

class VELMO_STAGE_API ISaveObjOwner {
public:
    virtual ~ISaveObjOwner() = default;
    // The object changed: write it at the next refresh.
    virtual void Update(ISaveObj* obj) = 0;
    // The object is to be removed with its stored text.
    virtual void Delete(ISaveObj* obj) = 0;
};

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
