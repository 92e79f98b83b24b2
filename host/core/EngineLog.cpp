/*
 * Passes log entries to one replaceable sink and renders their rich-text markup for a terminal. A
 * write copies the sink pointer under a lock and calls the sink after releasing it. The
 * standard-error sink sends the text through Render, which walks from one '<' to the next, lets
 * parseTag judge what stands between the brackets and emits escapes, drops the tag or leaves the
 * text alone. The capture sink stores entries under its own mutex instead.
 */
#include "host/core/EngineLog.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace Tech::Velmo::Host {

namespace {
struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<IEngineLogSink> sink = std::make_shared<StderrEngineLogSink>();
};
SinkSlot& slot() {
    static SinkSlot s;
    return s;
}
}  // namespace

void EngineLog::Write(EngineLogSeverity severity, std::string_view text) {
    // The local reference keeps the sink alive through the call even if another thread replaces it
    // meanwhile.
    std::shared_ptr<IEngineLogSink> sink;
    {
        std::lock_guard lock(slot().mutex);
        sink = slot().sink;
    }
    // The sink runs outside the lock, so a slow sink never blocks a SetSink.
    if (sink) sink->Write(severity, text);
}

std::shared_ptr<IEngineLogSink> EngineLog::SetSink(std::shared_ptr<IEngineLogSink> sink) {
    if (!sink) sink = std::make_shared<StderrEngineLogSink>();
    std::lock_guard lock(slot().mutex);
    // After the swap the parameter holds the previous sink, which goes back to the caller.
    std::swap(slot().sink, sink);
    return sink;
}

namespace {

// The engine's colour names, as the nearest of the terminal's sixteen colours.
struct NamedColour {
    std::string_view name;
    const char* sgr;
};
constexpr std::array<NamedColour, 23> kColours{{
    {"aqua", "96"},      {"black", "30"},  {"blue", "94"},   {"brown", "33"},   {"cyan", "96"},
    {"darkblue", "34"},  {"fuchsia", "95"}, {"green", "32"}, {"grey", "90"},    {"gray", "90"},
    {"lightblue", "94"}, {"lime", "92"},   {"magenta", "95"}, {"maroon", "31"}, {"navy", "34"},
    {"olive", "33"},     {"orange", "33"}, {"purple", "35"}, {"red", "91"},     {"silver", "37"},
    {"teal", "36"},      {"white", "97"},  {"yellow", "93"},
}};

// Gives -1 for a character that is no hex digit, which colourSgr uses to reject the whole value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The SGR parameters of a colour value, or nothing when it is not one.
std::optional<std::string> colourSgr(std::string_view value) {
    // Strips one pair of matching quotes. The size check keeps a lone quote from serving as both
    // ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (!value.empty() && value.front() == '#') {
        const std::string_view hex = value.substr(1);
        // Three or six digits give a colour, four or eight add an alpha, which must be valid hex
        // but is then ignored.
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
        for (const char c : hex)
            if (hexDigit(c) < 0) return std::nullopt;
        int rgb[3];
        // A single digit stands for itself doubled, hence the factor 17: "#f80" becomes 255, 136,
        // 0, while "#ff8000" becomes 255, 128, 0.
        for (int i = 0; i < 3; ++i)
            rgb[i] = hex.size() <= 4 ? hexDigit(hex[i]) * 17 : hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]);
        return "38;2;" + std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) + ";" + std::to_string(rgb[2]);
    }
    std::string lower(value);
    // Colour names match in any letter case. Only ASCII letters are folded, independent of the
    // locale.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& named : kColours)
        if (named.name == lower) return std::string(named.sgr);
    return std::nullopt;
}

enum class TagKind { Colour, Bold, Italic, Other };

struct Tag {
    TagKind kind;
    bool closing;
    std::string sgr;  // opening colour tags only
};

// The rich-text tag that `body` (the text between '<' and '>') spells.
std::optional<Tag> parseTag(std::string_view body) {
    const bool closing = !body.empty() && body.front() == '/';
    if (closing) body.remove_prefix(1);
    const std::size_t eq = body.find('=');
    // Without an '=' the position is npos and substr takes the whole body. Tag names are compared
    // with their case, unlike colour names.
    const std::string_view name = body.substr(0, eq);
    const bool hasValue = eq != std::string_view::npos;
    // A closing tag carries no value, so "</color=red>" stays in the output as text.
    if (closing && hasValue) return std::nullopt;
    if (name == "color") {
        if (closing) return Tag{TagKind::Colour, true, {}};
        if (!hasValue) return std::nullopt;
        auto sgr = colourSgr(body.substr(eq + 1));
        // An unknown colour makes the opening tag plain text, yet its "</color>" is still
        // recognised and removed.
        if (!sgr) return std::nullopt;
        return Tag{TagKind::Colour, false, std::move(*sgr)};
    }
    if (name == "b" && !hasValue) return Tag{TagKind::Bold, closing, {}};
    if (name == "i" && !hasValue) return Tag{TagKind::Italic, closing, {}};
    if (name == "size" && (closing || hasValue)) return Tag{TagKind::Other, closing, {}};
    return std::nullopt;
}

bool stderrWantsColour() {
    // The variable counts by being set, whatever its value.
    if (std::getenv("NO_COLOR")) return false;
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return false;
    return ::isatty(::fileno(stderr)) == 1;
}

}  // namespace

// Auto is settled once here, so markup_ holds one of the other three modes and later changes to
// the environment have no effect on this sink.
StderrEngineLogSink::StderrEngineLogSink(EngineLogMarkup markup)
    : markup_(markup == EngineLogMarkup::Auto ? (stderrWantsColour() ? EngineLogMarkup::Ansi : EngineLogMarkup::Plain)
                                              : markup) {}

std::string StderrEngineLogSink::Render(std::string_view text, EngineLogMarkup markup) {
    if (markup == EngineLogMarkup::Raw) return std::string(text);
    const bool ansi = markup == EngineLogMarkup::Ansi;
    std::string out;
    out.reserve(text.size() + 16);
    // A stack is needed because closing an inner colour must bring back the outer one, which the
    // terminal does not remember.
    std::vector<std::string> colours;  // open colour tags, innermost last
    int bold = 0, italic = 0;
    bool styled = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        // With no complete bracket pair ahead, the loop ends and the remainder is appended
        // unchanged below.
        if (lt == std::string_view::npos) break;
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        const auto tag = parseTag(text.substr(lt + 1, gt - lt - 1));
        if (!tag) {
            // Not markup ("<empty>", "a < b"): keep the '<' and look further on.
            out.append(text.substr(pos, lt + 1 - pos));
            // Resuming just behind the '<' rather than behind the '>' lets a real tag further on
            // be found. In "1 < 2 <b>x</b>" the first candidate is " 2 <b", which is no tag, and
            // the next search starts in time to meet "<b>".
            pos = lt + 1;
            continue;
        }
        out.append(text.substr(pos, lt - pos));
        pos = gt + 1;
        // Plain and Auto are finished once the tag has been skipped.
        if (!ansi) continue;
        switch (tag->kind) {
            case TagKind::Colour:
                if (!tag->closing) {
                    colours.push_back(tag->sgr);
                    out += "\x1b[" + tag->sgr + "m";
                } else if (!colours.empty()) {
                    // For red around blue the codes run 91, 94, then 91 again at the first close
                    // and 39, the default foreground, at the second. A close without an open
                    // colour writes nothing.
                    colours.pop_back();
                    out += "\x1b[" + (colours.empty() ? std::string("39") : colours.back()) + "m";
                }
                break;
            case TagKind::Bold:
                // Counts nesting, so that only the outermost close switches bold off. The floor of
                // zero keeps a stray close from cancelling a later open.
                bold = std::max(0, bold + (tag->closing ? -1 : 1));
                out += tag->closing ? (bold ? "" : "\x1b[22m") : "\x1b[1m";
                break;
            case TagKind::Italic:
                italic = std::max(0, italic + (tag->closing ? -1 : 1));
                out += tag->closing ? (italic ? "" : "\x1b[23m") : "\x1b[3m";
                break;
            case TagKind::Other:
                // Continues the while loop, not the switch, so a size tag disappears without
                // marking the line as styled.
                continue;
        }
        styled = true;
    }
    out.append(text.substr(pos));
    // A tag left open must not colour the next line.
    if (styled && (!colours.empty() || bold || italic)) out += "\x1b[0m";
    return out;
}

void StderrEngineLogSink::Write(EngineLogSeverity /*severity*/, std::string_view text) {
    std::string line = Render(text, markup_);
    // The newline joins the text so that the entry goes out in a single fwrite, which keeps lines
    // from different threads apart.
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void EngineLogCapture::Write(EngineLogSeverity severity, std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_.push_back({severity, std::string(text)});
}

std::vector<EngineLogCapture::Entry> EngineLogCapture::Entries() const {
    // The copy is made under the lock, so the caller can read it while other threads go on
    // logging.
    std::lock_guard lock(mutex_);
    return entries_;
}

void EngineLogCapture::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t EngineLogCapture::Count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    // Counts entries, not occurrences: a text that contains the part twice adds one. An empty part
    // matches every entry.
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (e.Text.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace Tech::Velmo::Host
