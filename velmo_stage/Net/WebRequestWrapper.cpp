/*
 * Drives one web request as a state machine that handles one state per Step. Free starts an
 * attempt, Download polls it, and Done or Error settles it. Error leads through Reconnect back to
 * Free while attempts remain, otherwise to End. The callbacks run on the step that enters End, and
 * the request and delegates are dropped on the step after, so the request is still alive while its
 * callback runs.
 */
#include "velmo_stage/Net/WebRequestWrapper.h"

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Sys/SafeCall.h"
#include "velmo_lite/Utils/TimeUtils.h"

namespace Tech::Velmo::Stage::Net {

using Host::WebRequestResult;
using ::Tech::Velmo::Logger::Log;
using Utils::TimeUtils;

WebRequestWrapper::WebRequestWrapper(std::string url_, std::optional<WebForm> form_, Callback callback_,
                                     Handler handler_, std::optional<std::string> desc_)
    : url(std::move(url_)),
      form(std::move(form_)),
      callback(std::move(callback_)),
      handler(std::move(handler_)),
      desc(std::move(desc_)) {}

// A wrapper stopped by the runner keeps its request until it goes; the request's
// own destruction then aborts the transfer.
WebRequestWrapper::~WebRequestWrapper() = default;

// Also matches "https". The test is case-sensitive, and any other address counts as local: it gets
// no retry, and its failure is logged only at debug level.
bool WebRequestWrapper::isRemote() const { return url.starts_with("http"); }

void WebRequestWrapper::release() { request_.reset(); }

void WebRequestWrapper::startRequest() {
    release();
    // A form with fields takes precedence over the image flag; an empty form is sent as a GET.
    if (form && !form->empty()) request_ = Host::WebRequest::PostForm(url, *form);
    else if (imageDownload_) request_ = Host::WebRequest::GetTexture(url);
    else request_ = Host::WebRequest::Get(url);
    request_->Send();
}

bool WebRequestWrapper::Step() {
    const std::int64_t now = TimeUtils::GetMSTimeStamp();
    switch (state) {
        case StateType::Free:
            // The marks belong to one attempt. If the last one stopped at 0.8 and the mark stayed,
            // a retry at 0.1 would not count as progress and could time out while working.
            lastRate = 0;
            uploadRate = 0;
            state = StateType::Download;
            lastTime = now;
            startRequest();
            return true;

        case StateType::Download: {
            if (!request_) {
                state = StateType::Free;
                return true;
            }
            const WebRequestResult result = request_->Result();
            // Tested before IsDone, so a transfer that ended in failure goes straight to Error.
            if (result == WebRequestResult::ConnectionError || result == WebRequestResult::ProtocolError ||
                result == WebRequestResult::DataProcessingError) {
                if (isRemote())
                    Log::Error("WebRequest error. url={0}, result={1}, error={2}, desc={3}", url,
                               Host::ToString(result), request_->Error(), desc.value_or(""));
                else
                    Log::Debug("Miss local resource.url={0}, result={1}, error={2}, desc={3}", url,
                               Host::ToString(result), request_->Error(), desc.value_or(""));
                state = StateType::Error;
            } else if (request_->IsDone()) {
                state = StateType::Done;
            } else if (const float progress = request_->DownloadProgress(); progress > lastRate) {
                // Only growth counts as progress and restarts the timeout, so within an attempt
                // the handler sees rising values.
                lastRate = progress;
                lastTime = now;
                if (handler) handler(progress);
            } else if (const std::uint64_t up = request_->UploadedBytes(); up > uploadRate) {
                // Upload progress holds off the timeout as well, so a large form is not cut off
                // before any answer arrives. The handler is not told.
                uploadRate = up;
                lastTime = now;
            } else if (now - lastTime >= RequestTimeout) {
                // Measures silence, not total time: with 30000 ms and the last progress at 10000,
                // the attempt fails at the first step from 40000 on.
                state = StateType::Error;
                Log::Error("WebRequest timeout. url=" + url + " " + desc.value_or(""));
            }
            return true;
        }

        case StateType::Error:
            ++connectCount;
            // Counts failed attempts. With RetryTimes 3, the first and second failures reconnect
            // and the third ends.
            if (connectCount < RetryTimes && isRemote()) {
                state = StateType::Reconnect;
                release();
                reconnectTime = now + RetryInterval;
            } else {
                // Set before the callbacks, so one that throws is not called again on the next
                // step. Final failure is shown as progress 0 and a null request.
                state = StateType::End;
                if (handler) handler(0.0f);
                if (callback) callback(nullptr);
            }
            return true;

        case StateType::Reconnect:
            if (now >= reconnectTime) state = StateType::Free;
            return true;

        case StateType::Done: {
            const WebRequestResult result = request_ ? request_->Result() : WebRequestResult::ConnectionError;
            if (result == WebRequestResult::Success) {
                state = StateType::End;
                Sys::SafeCall::ExectueAction<float>(handler, 1.0f, url.c_str());
                // The request is only lent: the next step destroys it, so the callback must not
                // keep the pointer.
                Sys::SafeCall::ExectueAction<Host::WebRequest*>(callback, request_.get(), url.c_str());
            } else if (result == WebRequestResult::InProgress) {
                state = StateType::Download;
            } else {
                state = StateType::Error;
                Log::Error("WebRequest Error. url={0}, result={1}, error={2}, desc={3}", url, Host::ToString(result),
                           request_ ? request_->Error() : std::string(), desc.value_or(""));
            }
            return true;
        }

        case StateType::End:
            release();
            // Releases whatever the delegates captured, even if the wrapper itself is kept.
            // Further steps just return false again.
            callback = {};
            handler = {};
            return false;
    }
    return false;
}

}  // namespace Tech::Velmo::Stage::Net
