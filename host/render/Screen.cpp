/*
 * Answers size and density from the running application, or from default-constructed
 * ApplicationOptions when there is none, asking again on each call so that changes show.
 */
#include "host/render/Screen.h"

#include "host/core/Application.h"

namespace Tech::Velmo::Host {

int Screen::Width() {
    const Application* app = Application::Current();
    return app ? app->ScreenWidth() : ApplicationOptions{}.ScreenWidth;
}

int Screen::Height() {
    const Application* app = Application::Current();
    return app ? app->ScreenHeight() : ApplicationOptions{}.ScreenHeight;
}

float Screen::Dpi() {
    const Application* app = Application::Current();
    return app ? app->ScreenDpi() : ApplicationOptions{}.ScreenDpi;
}

}  // namespace Tech::Velmo::Host
