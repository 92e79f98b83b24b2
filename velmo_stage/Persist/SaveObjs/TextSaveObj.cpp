/*
 * Holds an optional text and passes changes and deletion to the owner, which does the storing.
 */
#include "velmo_stage/Persist/SaveObjs/TextSaveObj.h"

namespace Tech::Velmo::Stage::Persist::SaveObjs {

void TextSaveObj::Text(std::optional<std::string_view> text) {
    _text = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    Update();
}

void TextSaveObj::FromSaveData(std::optional<std::string_view> str) {
    if (str) {
        _text = std::string(*str);
        return;
    }
    _text = std::string();
    Update();
}

void TextSaveObj::Update() {
    // With no owner set, the new text stays in the object and nothing is queued for writing.
    if (owner_) owner_->Update(this);
}

void TextSaveObj::Delete() {
    if (owner_) owner_->Delete(this);
}

void TextSaveObj::Clear() {
    _text = std::string();
    Update();
}

}  // namespace Tech::Velmo::Stage::Persist::SaveObjs
