/*
 * Decides whether a bundle name can serve as a relative path, and renders names for messages.
 * Checks run in a fixed order and the first failure comes back as a phrase that completes a
 * sentence about the name; PlainProblem adds one check to those of Problem.
 */
#include "host/assets/AssetBundleName.h"

#include <fmt/format.h>

namespace Tech::Velmo::Host {

std::optional<std::string> AssetBundleName::Problem(std::string_view name) {
    if (name.empty()) return std::string("is empty");
    if (name.size() > MaxBytes) return fmt::format("is longer than {0} bytes", MaxBytes);
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the
        // cast lets UTF-8 names through.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::string("contains a control character");
        if (c == '\\') return std::string("contains a backslash");
    }
    if (name.front() == '/') return std::string("is an absolute path");
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "a/" leaves an empty last segment and is refused like "a//b".
        if (segment.empty()) return std::string("has an empty path segment");
        if (segment == "." || segment == "..") return fmt::format("has a \"{0}\" path segment", segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> AssetBundleName::PlainProblem(std::string_view name) {
    if (auto why = Problem(name)) return why;
    if (name.find('/') != std::string_view::npos) return std::string("contains a '/'");
    return std::nullopt;
}

std::string AssetBundleName::Quoted(std::string_view name) {
    constexpr std::size_t keep = 64;
    std::string out = "\"";
    // The cut counts input bytes, so escapes can make the text longer than 64: a newline becomes
    // \x0A.
    for (char c : name.substr(0, keep)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') out += fmt::format("\\x{0:02X}", u);
        else out += c;
    }
    out += name.size() > keep ? "\"..." : "\"";
    return out;
}

}  // namespace Tech::Velmo::Host
