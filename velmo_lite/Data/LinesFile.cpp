// Loads a text file into a vector of lines, edits that vector in memory and joins it again for
// writing; edits reach the disk only when Write is called. Searches go through a short-lived
// Pattern that wraps one compiled PCRE2 expression, and the index they return feeds the insert and
// replace methods. Text arguments are first split into lines and handed to the overloads that take
// vectors. Line numbers are zero-based indexes into Lines, so an insertion or deletion shifts each
// later index, and an index found earlier must be searched for again. The code unit width must be
// defined before pcre2.h is included, because that header picks its 8-bit names from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "velmo_lite/Data/LinesFile.h"

#include <pcre2.h>

#include <optional>
#include <stdexcept>

#include "support/LazyLibrary.h"
#include "velmo_lite/Algo/WhiteSpace.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/IOUtils.h"

namespace Tech::Velmo::Data {

using Algo::String::WhiteSpace;
using Logger::Log;

namespace {

// libpcre2-8 loads when the first pattern is compiled.
struct Pcre {
    Support::LazyLibrary library{VELMO_LIBPCRE2_SONAME};
    VELMO_LAZY_FUNCTION(pcre2_code_free);
    VELMO_LAZY_FUNCTION(pcre2_compile);
    VELMO_LAZY_FUNCTION(pcre2_get_error_message);
    VELMO_LAZY_FUNCTION(pcre2_get_ovector_pointer);
    VELMO_LAZY_FUNCTION(pcre2_jit_compile);
    VELMO_LAZY_FUNCTION(pcre2_match);
    VELMO_LAZY_FUNCTION(pcre2_match_data_create_from_pattern);
    VELMO_LAZY_FUNCTION(pcre2_match_data_free);
};

// One compiled pattern for the length of an operation.
class Pattern {
public:
    // Doesn't throw when the library can't load or the pattern can't compile: it logs and leaves
    // code_ null, so Valid() is false and First finds nothing. Callers therefore need no error
    // handling of their own.
    explicit Pattern(std::string_view pattern) : text_(pattern) {
        try {
            pcre_ = &Support::LoadOnce<Pcre>();
        } catch (const Support::LazyLibraryError& e) {
            Log::Error("Cannot use regular expression /{0}/ : {1}", text_, e.what());
            return;
        }
        int err = 0;
        PCRE2_SIZE offset = 0;
        // The length is passed explicitly, so the view needs no terminating zero.
        // PCRE2_MATCH_INVALID_UTF lets a line with malformed UTF-8 still be searched, where plain
        // UTF mode would report an error for it.
        code_ = pcre_->pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
        if (!code_) {
            PCRE2_UCHAR msg[256];
            pcre_->pcre2_get_error_message(err, msg, sizeof msg);
            Log::Error("Bad regular expression /{0}/ at {1} : {2}", text_, offset, reinterpret_cast<const char*>(msg));
            return;
        }
        // JIT is an optimisation: without it (unsupported platform) matching still works.
        pcre_->pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
        // One match block, sized for this pattern's groups, serves every First call. Each call
        // overwrites it, so although First is const, one Pattern must not be used by two threads
        // at once.
        data_ = pcre_->pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    // Either handle is non-null only after pcre_ was set, so the calls through pcre_ are valid
    // even for a half-built object.
    ~Pattern() {
        if (data_) pcre_->pcre2_match_data_free(data_);
        if (code_) pcre_->pcre2_code_free(code_);
    }
    // The raw handles have a single owner; a copy would free them twice.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool Valid() const { return code_ && data_; }

    // The first match in `line`, or nothing (also for a match error, which is logged).
    std::optional<std::string_view> First(std::string_view line) const {
        if (!Valid()) return std::nullopt;
        const int rc = pcre_->pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data_, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
        if (rc < 0) {
            PCRE2_UCHAR msg[256];
            pcre_->pcre2_get_error_message(rc, msg, sizeof msg);
            Log::Error("Regular expression /{0}/ failed : {1}", text_, reinterpret_cast<const char*>(msg));
            return std::nullopt;
        }
        // The first pair holds the byte offsets of the whole match. For "key = 1" and the pattern
        // "=\s*" it is 4 and 6, giving the two bytes "= ". The returned view points into the
        // caller's line and lasts only as long as that string stays unchanged.
        const PCRE2_SIZE* ov = pcre_->pcre2_get_ovector_pointer(data_);
        if (ov[0] > ov[1] || ov[1] > line.size()) return std::string_view();  // \K tricks: treat as empty
        return line.substr(ov[0], ov[1] - ov[0]);
    }
    // An empty match still counts, since First then returns an engaged optional holding an empty
    // view. A pattern such as "x*" therefore matches a line without any x.
    bool Matches(std::string_view line) const { return First(line).has_value(); }

private:
    const Pcre* pcre_ = nullptr;
    std::string text_;
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
};

std::string withIndent(const std::string& indent, const std::string& line) { return indent + line; }

// `from` must not be empty: find would hit at the same position forever and the loop would not
// end. The search resumes behind each hit in the old text, so inserted text is not searched again:
// "a" to "aa" turns "aba" into "aabaa".
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s.swap(out);
}

}  // namespace

// A missing or empty file is logged and leaves Lines empty, with filename still set. A final
// newline yields a last empty line: "a\nb\n" becomes "a", "b" and "", which lets ToString restore
// the same text.
LinesFile::LinesFile(std::string name) : filename(std::move(name)) {
    const auto text = Utils::IOUtils::ReadTextFile(filename);
    if (!text || text->empty()) {
        Log::Error("Bad lines file : " + filename);
        return;
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = text->find('\n', pos);
        if (nl == std::string::npos) {
            Lines.emplace_back(text->substr(pos));
            break;
        }
        Lines.emplace_back(text->substr(pos, nl - pos));
        pos = nl + 1;
    }
    Log::Debug("Read {0} lines from {1}", Lines.size(), filename);
}

const std::string& LinesFile::Get(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("LinesFile: no line " + std::to_string(index));
    return Lines[static_cast<std::size_t>(index)];
}

std::string LinesFile::GetIndent(std::int32_t index) const {
    const std::string& line = Get(index);
    return line.substr(0, WhiteSpace::LeadingLength(line));
}

// Unlike GetIndent it checks no range; callers pass an index they have already validated.
std::string LinesFile::indentOf(std::size_t index) const {
    const std::string& line = Lines[index];
    return line.substr(0, WhiteSpace::LeadingLength(line));
}

std::int32_t LinesFile::MatchLine(std::string_view reg, std::int32_t startLine, std::int32_t endLine) const {
    const Pattern p(reg);
    // On an empty file this makes endLine -1, so the loop below doesn't run. A startLine past the
    // end likewise falls through to -1.
    if (endLine < 0 || endLine >= Count()) endLine = Count() - 1;
    if (startLine < 0) startLine = 0;
    if (p.Valid()) {
        for (std::int32_t i = startLine; i <= endLine; ++i) {
            if (p.Matches(Lines[static_cast<std::size_t>(i)])) {
                Log::Debug("Match /{0}/ at {1}:{2}", reg, filename, i);
                return i;
            }
        }
    }
    Log::Debug("Cannot match /" + std::string(reg) + "/ at " + filename);
    return -1;
}

std::int32_t LinesFile::MatchLastLine(std::string_view reg, std::int32_t startLine, std::int32_t) const {
    const Pattern p(reg);
    // With no lines this gives -1 and the backward loop is skipped.
    if (startLine < 0 || startLine >= Count()) startLine = Count() - 1;
    if (p.Valid()) {
        for (std::int32_t i = startLine; i >= 0; --i) {
            if (p.Matches(Lines[static_cast<std::size_t>(i)])) {
                Log::Debug("Match /{0}/ at {1}:{2}", reg, filename, i);
                return i;
            }
        }
    }
    Log::Debug("Cannot match /" + std::string(reg) + "/");
    return -1;
}

void LinesFile::DeleteLine(std::int32_t linenum, std::int32_t count) {
    if (count <= 0) return;
    // The sum is taken in 64 bits so that a huge count can't overflow past the check. With 10
    // lines, linenum 8 and count 2 reach exactly 10 and pass; count 3 is refused as a whole and
    // nothing is removed.
    if (linenum < 0 || static_cast<std::int64_t>(linenum) + count > Count()) {
        Log::Error("Bad lines range {0}-{1} at {2}:0-{3}", linenum, static_cast<std::int64_t>(linenum) + count - 1,
                   filename, Count() - 1);
        return;
    }
    const auto first = Lines.begin() + linenum;
    const auto last = first + count;
    std::string msg = fmt::format("Remove lines at {0}:{1}-{2}", filename, linenum, linenum + count - 1);
    for (auto it = first; it != last; ++it) msg += "\n[-] " + *it;
    Log::Debug(msg);
    Lines.erase(first, last);
}

void LinesFile::InsertLine(std::int32_t linenum, const std::vector<std::string>& lines, bool keepIndent) {
    // linenum equal to Count() is allowed and inserts behind the last line.
    if (linenum < 0 || linenum > Count()) {
        Log::Error("Bad line number {0} at {1}:0-{2}", linenum, filename, Count() - 1);
        return;
    }
    std::string indent;
    // The indent comes from the line above the insertion point, or from the first line when
    // inserting at the top.
    if (keepIndent && !Lines.empty()) indent = indentOf(linenum == 0 ? 0 : static_cast<std::size_t>(linenum - 1));
    std::vector<std::string> added;
    added.reserve(lines.size());
    std::string msg = fmt::format("Insert lines at {0}:{1}", filename, linenum + 1);
    for (const auto& l : lines) {
        added.push_back(withIndent(indent, l));
        msg += "\n[+] " + added.back();
    }
    Log::Debug(msg);
    Lines.insert(Lines.begin() + linenum, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

// Always returns at least one line: empty text gives one empty line, and "a\n" gives "a" and "".
// Inserting text that ends in a newline thus also adds an empty line.
std::vector<std::string> LinesFile::splitLines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            out.emplace_back(text.substr(pos));
            return out;
        }
        out.emplace_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

void LinesFile::InsertLine(std::int32_t linenum, std::string_view lines, bool keepIndent) {
    std::string text(lines);
    replaceAll(text, "\r\n", "\n");
    InsertLine(linenum, splitLines(text), keepIndent);
}

void LinesFile::AppendLine(const std::vector<std::string>& lines, bool keepIndent) {
    std::string indent;
    // Taken once before the loop, so all added lines share the indent of the old last line. If the
    // file ended with a newline, that line is empty and no indent is added.
    if (keepIndent && !Lines.empty()) indent = indentOf(Lines.size() - 1);
    std::string msg = fmt::format("Append lines at {0}:{1}", filename, Lines.size());
    for (const auto& l : lines) {
        Lines.push_back(withIndent(indent, l));
        msg += "\n[+] " + Lines.back();
    }
    Log::Debug(msg);
}

void LinesFile::AppendLine(std::string_view lines, bool keepIndent) {
    std::string text(lines);
    replaceAll(text, "\r\n", "\n");
    AppendLine(splitLines(text), keepIndent);
}

// Both start and end are included, and the copy lands before line target. With lines A B C D,
// CopyLines(1, 2, 0) gives B C A B C D. target must be an existing line, so Count() is refused
// here.
bool LinesFile::CopyLines(std::int32_t start, std::int32_t end, std::int32_t target) {
    const std::int32_t n = Count();
    if (start < 0 || start >= n) {
        Log::Error("Bad start line : " + std::to_string(start));
        return false;
    }
    if (end < 0 || end >= n) {
        Log::Error("Bad end line : " + std::to_string(end));
        return false;
    }
    if (end < start) {
        Log::Error("Bad lines scope : {0} > {1}", start, end);
        return false;
    }
    if (target < 0 || target >= n) {
        Log::Error("Bad target : " + std::to_string(target));
        return false;
    }
    // The range is copied out first because a vector can't insert a range of its own elements.
    const std::vector<std::string> copy(Lines.begin() + start, Lines.begin() + end + 1);
    Lines.insert(Lines.begin() + target, copy.begin(), copy.end());
    return true;
}

void LinesFile::InsertBefore(std::string_view reg, std::string_view str, bool keepIndent) {
    const std::int32_t n = MatchLine(reg);
    if (n >= 0) InsertLine(n, str, keepIndent);
}

// Inserting at n + 1 makes the matched line the one that supplies the indent, whereas InsertBefore
// takes it from the line above the match. Without a match nothing changes.
void LinesFile::InsertAfter(std::string_view reg, std::string_view str, bool keepIndent) {
    const std::int32_t n = MatchLine(reg);
    if (n >= 0) InsertLine(n + 1, str, keepIndent);
}

std::int32_t LinesFile::Replace(std::string_view reg, std::string_view str) {
    const Pattern p(reg);
    if (!p.Valid()) return 0;
    std::int32_t changed = 0;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        const auto m = p.First(Lines[i]);
        // Skipping an empty match also keeps replaceAll from being given an empty search text.
        if (!m || m->empty()) continue;
        const std::string matched(*m);
        std::string line = Lines[i];
        // Replaces the matched text literally rather than matching again: with "v\d" and "x", the
        // line "v1 v2 v1" becomes "x v2 x". `str` is literal too, so group references in it are
        // not expanded.
        replaceAll(line, matched, str);
        Log::Debug("Line {0} : \n[-] {1}\n[+] {2}", i + 1, Lines[i], line);
        Lines[i] = std::move(line);
        ++changed;
    }
    return changed;
}

bool LinesFile::Replace(std::string_view startWord, std::string_view endWord, const std::vector<std::string>& lines,
                        bool keepIndent) {
    const std::int32_t start = MatchLine(startWord);
    const std::int32_t end = MatchLine(endWord);
    if (start < 0 || end < 0 || end <= start) {
        Log::Error("Cannot find replace range /" + std::string(startWord) + "/ - /" + std::string(endWord) + "/ in " +
                   filename);
        return false;
    }
    const std::string indent = keepIndent ? indentOf(static_cast<std::size_t>(start)) : std::string();
    std::vector<std::string> added;
    added.reserve(lines.size());
    // Blank lines go in as given, so they gain no trailing white space from the indent.
    for (const auto& l : lines) added.push_back(WhiteSpace::IsBlank(l) ? l : indent + l);

    // The log text is built before the edit, while the old lines still exist and `added` has not
    // been moved from.
    std::string msg = fmt::format("Replace lines {0} - {1} at {2}\n", start, end, filename);
    msg += "[*] " + Lines[static_cast<std::size_t>(start)];
    msg += "\n[*] " + Lines[static_cast<std::size_t>(end)];
    for (std::int32_t i = start + 1; i < end; ++i) msg += "\n[-] " + Lines[static_cast<std::size_t>(i)];
    for (const auto& l : added) msg += "\n[+] " + l;
    Log::Debug(msg);

    Lines.erase(Lines.begin() + start + 1, Lines.begin() + end);
    Lines.insert(Lines.begin() + start + 1, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return true;
}

// Empty text splits into one empty line, so the range is then replaced by a blank line; pass an
// empty vector to the other overload to remove it entirely.
bool LinesFile::Replace(std::string_view startWord, std::string_view endWord, std::string_view text, bool keepIndent) {
    return Replace(startWord, endWord, splitLines(text), keepIndent);
}

std::string LinesFile::ToString() const {
    std::string out;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        // The newline goes between lines and not after the last, so the text ends in a newline
        // only if the last line is empty.
        if (i) out.push_back('\n');
        out += Lines[i];
    }
    return out;
}

bool LinesFile::Write() const { return Utils::IOUtils::WriteTextFile(filename, ToString()); }

}  // namespace Tech::Velmo::Data
