/*
 * Splits an absolute URI into canonical parts and writes them back as text. ParseAbsolute works
 * from the outside in: scheme, then fragment and query from the end, then the authority, and what
 * remains is the path. Each part is checked or encoded as it is cut off, and the first malformed
 * one ends the parse with no result. ToString only joins the parts, so it relies on them being
 * canonical already.
 */
#include "host/web/Uri.h"

// GCC 12 at -O3 reports a false overlap in std::string's inlined copies here
// (GCC bug 105329); the code only appends to fresh strings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cctype>
#include <vector>

#include "support/Hex.h"

namespace Tech::Velmo::Host {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=': return true;
        default: return false;
    }
}
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Copies `part`, keeping allowed characters and valid escapes, encoding the rest.
std::string encode(std::string_view part, std::string_view alsoAllowed) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        // An existing escape is kept with its digits in upper case, so %2f becomes %2F and is not
        // encoded twice. A % without two hex digits after it is encoded itself: "50%" gives
        // "50%25".
        if (c == '%' && i + 2 < part.size() && isHex(part[i + 1]) && isHex(part[i + 2])) {
            out.push_back('%');
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(part[i + 1]))));
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(part[i + 2]))));
            i += 2;
        } else if (isUnreserved(c) || isSubDelim(c) || alsoAllowed.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            Support::AppendPercentEscape(out, static_cast<std::uint8_t>(c));
        }
    }
    return out;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> out;
    bool absolute = path.starts_with('/');
    std::size_t i = absolute ? 1 : 0;
    bool trailingSlash = false;
    // Running while i equals the size lets a final slash yield one last empty segment: "/a/" gives
    // "a" and "", which join back to "/a/".
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view seg = path.substr(i, j - i);
        bool last = j == path.size();
        if (seg == ".") {
            // A dot segment at the very end leaves a slash behind: "/a/b/.." becomes "/a/", while
            // "/a/b/../c" becomes "/a/c".
            trailingSlash = last;
        } else if (seg == "..") {
            // With nothing left to drop, the ".." is ignored, so "/../a" becomes "/a".
            if (!out.empty()) out.pop_back();
            trailingSlash = last;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        i = j + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k) result.push_back('/');
        result.append(out[k]);
    }
    if (trailingSlash && !result.empty() && result.back() != '/') result.push_back('/');
    return result;
}

}  // namespace

int Uri::DefaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

std::optional<Uri> Uri::ParseAbsolute(std::string_view text) {
    // Control characters make the whole text malformed; they are not encoded.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    Uri uri;
    // scheme
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
        uri.Scheme.push_back(lower(c));
    }
    std::string_view rest = text.substr(colon + 1);
    const bool web = uri.Scheme == "http" || uri.Scheme == "https";
    // Declared outside the branch because `rest` may point into it until the end of the function.
    std::string normalized;
    if (web) {
        // Web addresses take backslashes as slashes.
        normalized.assign(rest);
        for (char& c : normalized)
            if (c == '\\') c = '/';
        rest = normalized;
    }
    // fragment and query
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment goes first because it may contain a "?". The query goes before the
        // authority because it may contain a "/": in "//h?x=/y" the host would otherwise run up to
        // that slash.
        uri.Fragment = encode(rest.substr(hash + 1), ":@/?#");
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        uri.Query = encode(rest.substr(q + 1), ":@/?");
        rest = rest.substr(0, q);
    }
    // authority
    if (rest.starts_with("//")) {
        uri.HasAuthority = true;
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last "@" ends the user info, so "a@b@h" gives the user info "a%40b" and the host
        // "h".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            uri.UserInfo = encode(authority.substr(0, at), ":");
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority, port;
        // An IP literal has colons of its own, so its port is looked for only after the closing
        // bracket: "[a::b]:81" gives the host "[a::b]" and port 81. Other hosts are split at their
        // last colon.
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
            for (char c : host.substr(1, host.size() - 2))
                if (!(isHex(c) || c == ':' || c == '.')) return std::nullopt;
        } else if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
            host = authority.substr(0, pc);
            port = authority.substr(pc + 1);
        }
        if (!host.starts_with('[')) {
            for (std::size_t i = 0; i < host.size(); ++i) {
                char c = host[i];
                // Escapes in a host are kept undecoded. Unlike in the path, a character that is
                // not allowed here makes the text malformed and is not encoded.
                if (c == '%' && i + 2 < host.size() && isHex(host[i + 1]) && isHex(host[i + 2])) {
                    i += 2;
                } else if (!(isUnreserved(c) || isSubDelim(c))) {
                    return std::nullopt;
                }
            }
        }
        for (char c : host) uri.Host.push_back(lower(c));
        if (!port.empty()) {
            // Five digits reach 99999 at most, so p cannot overflow before the range check below.
            if (port.size() > 5) return std::nullopt;
            int p = 0;
            for (char c : port) {
                if (!isDigit(c)) return std::nullopt;
                p = p * 10 + (c - '0');
            }
            if (p > 65535) return std::nullopt;
            // An explicit default port is stored as -1, the same as no port, so both spellings
            // give equal text.
            uri.Port = p == DefaultPort(uri.Scheme) ? -1 : p;
        }
    } else if (web) {
        return std::nullopt;  // a web address needs an authority
    }
    // Dot segments are removed only after an authority or from a path that starts with a slash;
    // "urn:a/../b" keeps its path as written.
    uri.Path = encode(uri.HasAuthority || rest.starts_with('/') ? removeDotSegments(rest) : std::string(rest), ":@/");
    if (web && uri.Path.empty()) uri.Path = "/";
    return uri;
}

std::string Uri::ToString() const {
    std::string out = Scheme + ":";
    if (HasAuthority) {
        out += "//";
        if (!UserInfo.empty()) out += UserInfo + "@";
        out += Host;
        if (Port >= 0) out += ":" + std::to_string(Port);
    }
    // Without an authority a path starting with "//" would read back as one;
    // "/." in front keeps it a path (RFC 3986 section 5.3).
    if (!HasAuthority && Path.starts_with("//")) out += "/.";
    out += Path;
    // A query or fragment that is present but empty still writes its "?" or "#", which is why both
    // are optional and not plain strings.
    if (Query) out += "?" + *Query;
    if (Fragment) out += "#" + *Fragment;
    return out;
}

}  // namespace Tech::Velmo::Host
