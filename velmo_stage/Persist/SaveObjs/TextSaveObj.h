#pragma once
// A saved object holding one text.

#include "velmo_stage/Export.h"
#include "velmo_stage/Persist/SaveObjs/ISaveObj.h"
#include "velmo_stage/Persist/SaveObjs/ISaveObjOwner.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

class VELMO_STAGE_API TextSaveObj : public ISaveObj {
public:
    const std::string& Id() const override { return id_; }
    void Id(std::string id) override { id_ = std::move(id); }
    ISaveObjOwner* Owner() const override { return owner_; }
    void Owner(ISaveObjOwner* owner) override { owner_ = owner; }

    const std::optional<std::string>& Text() const { return _text; }
    // Stores the text and reports a change (every set, changed or not).
    void Text(std::optional<std::string_view> text);
    bool IsEmpty() const { return !_text || _text->empty(); }

    // A present text is taken quietly; an absent one empties the text and reports a change.
    void FromSaveData(std::optional<std::string_view> str) override;
    std::optional<std::string> ToSaveData() const override { return _text; }

    void Update();
    void Delete();
    void Clear();

private:
    std::string id_;
    ISaveObjOwner* owner_ = nullptr;
    std::optional<std::string> _text;
};

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
