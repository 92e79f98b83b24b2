#include "velmo_stage/UIExtension.h"

#include "host/scene/SceneNode.h"
#include "velmo_stage/Utils/UIUtils.h"

namespace Tech::Velmo::Stage {

using namespace Host;

RectTransform* UIExtension::ToRectTransform(Component* self) { return dynamic_cast<RectTransform*>(self); }

float UIExtension::GetAlpha(const RectTransform* self) {
    if (!self || !self->Node()) return 1;
    auto cr = self->Node()->GetComponent<CanvasRenderer>();
    return cr ? cr->GetAlpha() : 1;
}

void UIExtension::SetAlpha(RectTransform* self, float alpha) {
    if (!self || !self->Node()) return;
    auto cr = self->Node()->GetComponent<CanvasRenderer>();
    // Only a write adds the renderer; GetAlpha leaves the node's components as they are and
    // answers 1 instead.
    if (!cr) cr = self->Node()->AddComponent<CanvasRenderer>();
    cr->SetAlpha(alpha);
}

Vector2 UIExtension::GetPos(const RectTransform* self) { return self ? self->AnchoredPosition() : Vector2{}; }
void UIExtension::SetPos(RectTransform* self, float x, float y) {
    if (self) self->SetAnchoredPosition({x, y});
}
Vector2 UIExtension::GetSize(const RectTransform* self) { return self ? self->Size() : Vector2{}; }
void UIExtension::SetSize(RectTransform* self, float x, float y) {
    if (self) self->SetSize({x, y});
}

Rect UIExtension::GetCanvasRect(const RectTransform* self, bool recursive) {
    return Utils::UIUtils::GetCanvasRect(GetRootCanvas(self), self, recursive);
}

Canvas* UIExtension::GetRootCanvas(const RectTransform* self) { return Utils::UIUtils::GetRootCanvas(self); }

}  // namespace Tech::Velmo::Stage
