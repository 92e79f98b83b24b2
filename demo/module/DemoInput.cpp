/*
 * Builds a clickable start button: a canvas node, a button node under it with a coloured image,
 * and a label inside the button. The click handler reads the scene position from the event
 * message, logs it and passes it on to the showcase.
 */
#include "demo/module/DemoInput.h"

#include "demo/module/Showcase.h"

#include "host/scene/Canvas.h"
#include "host/render/Graphic.h"
#include "host/render/Image.h"
#include "host/render/Text.h"
#include "host/scene/Layers.h"
#include "host/scene/RectTransform.h"
#include "host/scene/SceneNode.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/InputEvent/InputEventDispatcher.h"
#include "velmo_stage/InputEvent/InputEventHandler.h"
#include "velmo_stage/VelmoLiteExtension.h"

using namespace Tech::Velmo;

void CreateDemoButton(const std::shared_ptr<Host::Asset>& font) {
    const int ui = Host::Layers::NameToLayer("UI");
    auto canvas = Host::SceneNode::Create("DemoCanvas");
    canvas->SetLayer(ui);
    canvas->AddComponent<Host::RectTransform>();
    // Above the update screen's canvas, which is made later and would otherwise be drawn over it.
    canvas->AddComponent<Host::Canvas>()->SetSortingOrder(1);

    auto button = Host::SceneNode::Create("StartButton", canvas.get());
    button->SetLayer(ui);
    auto rect = button->AddComponent<Host::RectTransform>();
    // With both anchors and the pivot at {0, 0}, size and position count from the canvas's zero
    // corner: the button spans 100 to 300 on the first axis and 100 to 180 on the second.
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({0, 0});
    rect->SetPivot({0, 0});
    rect->SetSizeDelta({200, 80});
    rect->SetAnchoredPosition({100, 100});
    // Drawn, so a person in a window sees where to click.
    button->AddComponent<Host::Image>()->SetColor({0.26f, 0.52f, 0.96f, 1.0f});
    // Without a font only the label is left out; the button is still drawn and still takes clicks.
    if (font) {
        auto label = Host::SceneNode::Create("Label", button.get());
        label->SetLayer(ui);
        auto labelRect = label->AddComponent<Host::RectTransform>();
        // Anchors from 0 to 1 tie the label's edges to the button's, so it follows a change of the
        // button's size.
        labelRect->SetAnchorMin({0, 0});
        labelRect->SetAnchorMax({1, 1});
        auto text = label->AddComponent<Host::Text>();
        text->SetText("Start");
        text->SetFont(font);
        text->SetFontSize(36);
        text->SetAlignment(Host::TextAlignment::Center);
        text->SetColor({1, 1, 1, 1});
        // Clicks on the label are the button's.
        text->SetRaycastTarget(false);
    }
    auto handler = button->AddComponent<Stage::InputEvent::InputEventHandler>();
    // The handler captures nothing, so it does not depend on this function's locals when a click
    // comes later.
    handler->OnClick = [](Msg::MsgData* msg) {
        const auto pos = Stage::VelmoLiteExtension::GetVector2(*msg, Stage::InputEvent::InputEventDispatcher::STR_ScenePos);
        Logger::Log::Info("[demo] StartButton clicked at ({0}, {1})", pos.x, pos.y);
        Demo::Showcase::Clicked(pos.x, pos.y);
        return true;
    };
}
