#include "velmo_stage/Utils/StreamingUtils.h"

#include <filesystem>
#include <memory>

#include "host/core/Application.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Net/WebRequestWrapper.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace Tech::Velmo::Stage::Utils {

using Host::WebRequest;
using ::Tech::Velmo::Logger::Log;
using Net::WebRequestWrapper;

std::string StreamingUtils::StreamingPath(std::string_view filename) {
    const auto* app = Host::Application::Current();
    // With no current application the base is empty and the result is just the file name. An
    // absolute file name replaces the base, as usual when joining filesystem paths.
    const std::filesystem::path base = app ? app->StreamingAssetsPath() : std::string();
    return (base / std::filesystem::path(std::string(filename))).string();
}

std::string StreamingUtils::StreamingURL(std::string_view filename) {
    std::string path = StreamingPath(filename);
    if (Core::VelmoEngine::IsAndroid()) {
        if (!path.starts_with("jar:")) path = "jar:file://" + path;
    } else if (!path.starts_with("file://")) {
        path = "file://" + path;
    }
    return path;
}

void StreamingUtils::LoadText(std::string filename, Sys::Delegate<void(std::optional<std::string>)> callback,
                              Sys::Delegate<void(float)> handler) {
    std::string url = StreamingURL(filename);
    // Holds its own copies of the callback and the file name, since it may run after LoadText has
    // returned. The try block covers both reading the text and the caller's callback, so an
    // exception from either is logged with the file name and goes no further.
    WebRequestWrapper::Callback done([callback, filename](WebRequest* req) {
        try {
            if (callback) callback(req ? std::optional<std::string>(req->Text()) : std::nullopt);
        } catch (...) {
            Log::Error("StreamingUtils.LoadText() Callback Error : " + filename, std::current_exception());
        }
    });
    Core::VelmoEngine::StartRoutine(
        std::make_shared<WebRequestWrapper>(std::move(url), std::nullopt, std::move(done), std::move(handler)));
}

void StreamingUtils::LoadBytes(std::string filename, Sys::Delegate<void(std::optional<Bytes>)> callback,
                               Sys::Delegate<void(float)> handler) {
    std::string url = StreamingURL(filename);
    // If reading the data throws, the callback is not called at all; only a null request reaches
    // it as an absent value.
    WebRequestWrapper::Callback done([callback, filename](WebRequest* req) {
        try {
            if (callback) callback(req ? std::optional<Bytes>(req->Data()) : std::nullopt);
        } catch (...) {
            Log::Error("StreamingUtils.LoadBytes() Callback Error : " + filename, std::current_exception());
        }
    });
    Core::VelmoEngine::StartRoutine(
        std::make_shared<WebRequestWrapper>(std::move(url), std::nullopt, std::move(done), std::move(handler)));
}

std::optional<StreamingUtils::Bytes> StreamingUtils::GetBytes(std::string_view filename) {
    std::optional<Bytes> out;
    // Capturing locals by reference works because DriveSync runs the request before this function
    // returns. The wrapper must not be handed to StartRoutine in this form.
    WebRequestWrapper wrapper(StreamingURL(filename), std::nullopt, WebRequestWrapper::Callback([&](WebRequest* req) {
                                  if (!req) return;
                                  try {
                                      out = req->Data();
                                  } catch (...) {
                                      Log::Error("StreamingUtils.GetBytes() Error : " + std::string(filename), std::current_exception());
                                      // Leaves the result absent after a failed read, the same
                                      // answer as for a null request.
                                      out.reset();
                                  }
                              }));
    WebUtils::DriveSync(wrapper);
    return out;
}

std::optional<std::string> StreamingUtils::GetText(std::string_view filename) {
    std::optional<std::string> out;
    WebRequestWrapper wrapper(StreamingURL(filename), std::nullopt, WebRequestWrapper::Callback([&](WebRequest* req) {
                                  if (!req) return;
                                  try {
                                      out = req->Text();
                                  } catch (...) {
                                      Log::Error("StreamingUtils.GetText() Error : " + std::string(filename), std::current_exception());
                                      out.reset();
                                  }
                              }));
    // The result is filled in by the callback during this call, so it must come before the return.
    WebUtils::DriveSync(wrapper);
    return out;
}

}  // namespace Tech::Velmo::Stage::Utils
