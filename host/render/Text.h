#pragma once
// A user-interface text: UTF-8 text drawn with a TrueType font asset inside
// its node's rectangle placement, lines split at line feeds, centred
// vertically and aligned left, centre or right.

#include <memory>
#include <string>
#include <utility>

#include "host/assets/Asset.h"
#include "host/Export.h"
#include "host/render/Graphic.h"

namespace Tech::Velmo::Host {

enum class TextAlignment { Left, Center, Right };

class VELMO_HOST_API Text : public Graphic {
public:
    const std::string& GetText() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    // A font asset (class "Font": the bytes of a .ttf or .otf file); null draws
    // nothing, with one engine-log warning per text the first time it is drawn.
    const std::shared_ptr<Asset>& GetFont() const { return font_; }
    void SetFont(std::shared_ptr<Asset> font) { font_ = std::move(font); }
    // Pixel height of a line, 1..512.
    int FontSize() const { return fontSize_; }
    void SetFontSize(int size);
    TextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextAlignment a) { alignment_ = a; }

    std::shared_ptr<Component> CloneComponent() const override;

    // True the first time only: the renderer warns once per text without a font.
    bool TakeNoFontWarning() const { return !std::exchange(warnedNoFont_, true); }

private:
    mutable bool warnedNoFont_ = false;
    std::string text_;
    std::shared_ptr<Asset> font_;
    int fontSize_ = 24;
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace Tech::Velmo::Host
