/*
 * Walks the text once, line by line, holding at most one open block: its key and the lines
 * gathered so far. A line starting with '#' closes that block before it is read as a single entry,
 * a new block key or the end mark. Both kinds of entry go through store, and Values keeps its
 * content, so repeated calls add up.
 */
#include "velmo_lite/I18n/I18nParser.h"

#include <optional>
#include <vector>

#include "velmo_lite/Algo/WhiteSpace.h"
#include "velmo_lite/Logger/Log.h"

namespace Tech::Velmo::I18n {

using Algo::String::WhiteSpace;
using Logger::Log;

void I18nParser::store(std::string key, std::string text) {
    // The empty text only holds the place; an existing key keeps its old text until the assignment
    // below.
    auto [it, added] = Values.try_emplace(std::move(key), std::string());
    if (!added) Log::Error("Reperted i18n key : " + it->first);
    it->second = std::move(text);
}

void I18nParser::Parse(std::string_view text) {
    std::optional<std::string> blockKey;
    // These are views into the caller's text, copied only when the block closes.
    std::vector<std::string_view> blockLines;
    auto closeBlock = [&] {
        if (!blockKey) return;
        std::string joined;
        for (std::size_t i = 0; i < blockLines.size(); ++i) {
            if (i) joined.push_back('\n');
            joined.append(blockLines[i]);
        }
        store(std::move(*blockKey), std::move(joined));
        blockKey.reset();
        blockLines.clear();
    };

    // Split the way a plain split does: a text ending in a line feed has an
    // empty last line, which an open block keeps.
    std::size_t pos = 0;
    // For "a\n" pos becomes 2, the size of the text, where substr still gives an empty view
    // instead of throwing.
    for (bool last = false; !last;) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            nl = text.size();
            last = true;
        }
        const std::string_view line = WhiteSpace::Trim(text.substr(pos, nl - pos));
        pos = nl + 1;

        if (!line.empty() && line.front() == '#') {
            closeBlock();
            if (line == "###") continue;
            const std::string_view body = line.substr(1);
            const std::size_t eq = body.find('=');
            if (eq != std::string_view::npos) {
                // Later '=' signs stay in the text: "#a=b=c" stores "b=c" under "a".
                store(std::string(body.substr(0, eq)), std::string(body.substr(eq + 1)));
            } else {
                blockKey = std::string(WhiteSpace::Trim(body));
            }
            continue;
        }
        if (!blockKey) continue;
        // Empty lines before the first text line are dropped; later ones stay.
        if (line.empty() && blockLines.empty()) continue;
        blockLines.push_back(line);
    }
    closeBlock();
}

}  // namespace Tech::Velmo::I18n
