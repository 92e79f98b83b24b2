/*
 * Checks share links and turns share results into words. A link is trimmed at both ends, parsed as
 * an absolute address and held to a host and an http or https scheme; only then does the parser's
 * own rendering replace the trimmed text. Trimming goes one character at a time, since the wide
 * spaces take two or three bytes each.
 */
#include "boot/platform/PlatformSDK.h"

#include "host/web/Uri.h"

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The Unicode white space beyond ASCII, in UTF-8: links pasted from chats and
// documents often carry a no-break or ideographic space at an end.
constexpr std::string_view wideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Gives the byte length of one space at the front, or 0, which ends the loop in trimSpace. A tab,
// then U+3000, then "x" gives 1, 3 and 0.
std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    if (isSpace(text.front())) return 1;
    for (auto ws : wideSpaces)
        if (text.starts_with(ws)) return ws.size();
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    if (text.empty()) return 0;
    if (isSpace(text.back())) return 1;
    for (auto ws : wideSpaces)
        if (text.ends_with(ws)) return ws.size();
    return 0;
}

std::string_view trimSpace(std::string_view text) {
    while (auto n = leadingSpace(text)) text.remove_prefix(n);
    while (auto n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}
}  // namespace

bool PlatformSDK::TryNormalizeShareLink(std::optional<std::string_view> url, std::string& normalizedUrl) {
    try {
        std::string_view text = trimSpace(url.value_or(std::string_view()));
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

// The result points into the caller's characters, so it is valid only as long as they are.
std::string_view PlatformSDK::TrimWhiteSpace(std::string_view text) { return trimSpace(text); }

std::string_view PlatformSDK::ToString(ShareResult result) {
    switch (result) {
        case ShareResult::Success: return "Success";
        case ShareResult::Failed: return "Failed";
        case ShareResult::Cancelled: return "Cancelled";
        case ShareResult::ResultUnavailable: return "ResultUnavailable";
    }
    return "Unknown";
}
