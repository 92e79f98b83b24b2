#include "boot/platform/PlatformSDK.h"

#include "host/Uri.h"

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

bool PlatformSDK::TryNormalizeShareLink(std::optional<std::string_view> url, std::string& normalizedUrl) {
    try {
        std::string_view text = url.value_or(std::string_view());
        while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
        normalizedUrl.assign(text);
        auto uri = Tech::Velmo::Host::Uri::ParseAbsolute(text);
        if (!uri || uri->Host.empty()) return false;
        if (uri->Scheme != "http" && uri->Scheme != "https") return false;
        normalizedUrl = uri->ToString();
        return true;
    } catch (...) {
        return false;
    }
}

std::string_view PlatformSDK::ToString(ShareResult result) {
    switch (result) {
        case ShareResult::Success: return "Success";
        case ShareResult::Failed: return "Failed";
        case ShareResult::Cancelled: return "Cancelled";
        case ShareResult::ResultUnavailable: return "ResultUnavailable";
    }
    return "Unknown";
}
