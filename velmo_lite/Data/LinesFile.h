#pragma once
// Edits a text file line by line: find lines by regular expression, insert,
// append, copy, delete and replace lines (keeping the indentation of the
// surrounding lines when asked), then write the result back. Every change is
// logged at debug level with the lines marked "[+]", "[-]" or "[*]".
//
// Patterns are PCRE2 (UTF, Unicode classes, JIT when available), matched
// anywhere in a line unless anchored; each operation compiles its patterns
// once. A pattern that does not compile is logged and matches nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Data {

class VELMO_LITE_API LinesFile {
public:
    std::string filename;
    std::vector<std::string> Lines;

    LinesFile() = default;
    // Reads the file as UTF-8, split at "\n" (a "\r" before it stays on its line).
    explicit LinesFile(std::string filename);

    std::int32_t Count() const { return static_cast<std::int32_t>(Lines.size()); }
    // Line `index`; throws std::out_of_range for a line the file lacks.
    const std::string& Get(std::int32_t index) const;
    // The leading white space of line `index`; throws std::out_of_range likewise.
    std::string GetIndent(std::int32_t index) const;

    // The first line in startLine .. endLine (endLine < 0: the last) that matches, or -1.
    std::int32_t MatchLine(std::string_view reg, std::int32_t startLine = 0, std::int32_t endLine = -1) const;
    // The last matching line at or before startLine (the last line when outside), or -1.
    std::int32_t MatchLastLine(std::string_view reg, std::int32_t startLine = -1, std::int32_t endLine = -1) const;

    void DeleteLine(std::int32_t linenum, std::int32_t count = 1);
    void InsertLine(std::int32_t linenum, const std::vector<std::string>& lines, bool keepIndent = true);
    // "\r\n" becomes "\n", then the text is split at "\n".
    void InsertLine(std::int32_t linenum, std::string_view lines, bool keepIndent = true);
    void AppendLine(const std::vector<std::string>& lines, bool keepIndent = true);
    void AppendLine(std::string_view lines, bool keepIndent = true);
    bool CopyLines(std::int32_t start, std::int32_t end, std::int32_t target);
    void InsertBefore(std::string_view reg, std::string_view str, bool keepIndent = true);
    void InsertAfter(std::string_view reg, std::string_view str, bool keepIndent = true);

    // In every line the pattern matches, each occurrence of the text of its
    // first match becomes `str`; returns the number of lines changed. A first
    // match of the empty text leaves the line alone.
    std::int32_t Replace(std::string_view reg, std::string_view str);
    // Replaces the lines strictly between the first line matching startWord
    // and the first line matching endWord, which must come after it.
    bool Replace(std::string_view startWord, std::string_view endWord, const std::vector<std::string>& lines,
                 bool keepIndent = true);
    bool Replace(std::string_view startWord, std::string_view endWord, std::string_view text, bool keepIndent = true);

    // Writes ToString() to filename through IOUtils::WriteTextFile (UTF-8, no
    // byte-order mark, the old file replaced only once the new text is
    // complete). False, logged, on failure.
    bool Write() const;
    // The lines joined with "\n".
    std::string ToString() const;

private:
    static std::vector<std::string> splitLines(std::string_view text);
    std::string indentOf(std::size_t index) const;
};

}  // namespace Tech::Velmo::Data
