/*
 * Splits received bytes into lines at a delimiter and frames outgoing text the same way. OnData
 * appends each chunk to the buffer, hands every complete line to OnText and leaves the unfinished
 * tail for the next chunk.
 */
#include "velmo_lite/Net/GameTextDataConn.h"

#include <utf8.h>

#include <cstring>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Net/NetContext.h"
#include "velmo_lite/Utils/DataUtils.h"

namespace Tech::Velmo::Net {

using Logger::Log;
using Utils::DataUtils;
namespace asio = boost::asio;

GameTextDataConn::GameTextDataConn(SocketPtr) {}

void GameTextDataConn::OnData(Bytes data) {
    Log::Debug("OnData: {0}", data.size());
    buffer.Write(data);
    while (buffer.Size() > 0) {
        // memchr narrows its argument to one byte, so without this test 0x010A would match a line
        // feed.
        if (delimiter > 0xFF) break;
        const auto* begin = buffer.Data();
        const auto* found =
            static_cast<const std::uint8_t*>(std::memchr(begin, delimiter, static_cast<std::size_t>(buffer.Size())));
        if (!found) {
            // Limits only the unfinished tail: with a limit of 10, 10 bytes keep waiting and 11
            // close the connection.
            if (buffer.Size() > MaxLineSize) {
                Log::Error("Text line too long, closing connection, socket={0}, size={1}, limit={2}", SocketText(),
                           buffer.Size(), MaxLineSize);
                buffer.Clear();
                Close();
            }
            return;
        }
        const auto k = static_cast<std::size_t>(found - begin);
        std::string line = DataUtils::ToUtf8String({begin, k});
        // Takes the delimiter too: for "ab\ncd", k is 2, 3 bytes go and "cd" stays. The line is
        // copied out first because found and begin point into the buffer, and removed before
        // OnText so that a throwing handler never sees it twice.
        buffer.Remove(static_cast<std::int32_t>(k + 1));
        try {
            OnText(std::move(line));
        } catch (...) {
            const auto ex = std::current_exception();
            Log::Error(ex, "Execute OnText() error, msg={0}", NetContext::ErrorMessage(ex));
        }
    }
}

asio::awaitable<void> GameTextDataConn::SendText(std::string text) {
    // Nothing is sent for empty text, not even a delimiter.
    if (text.empty()) co_return;
    std::string delim;
    utf8::append(static_cast<char32_t>(delimiter), std::back_inserter(delim));
    // Replace whole encoded characters, so a delimiter above 0x7F never
    // matches inside another character's bytes.
    std::string out;
    // Enough for the result, since a replacement never makes the text longer.
    out.reserve(text.size() + delim.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, delim.size(), delim) == 0) {
            out.push_back(' ');
            i += delim.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    // With a line feed, "a\nb" goes out as "a b\n", so one call makes one line.
    out += delim;
    co_await GameSocketConn::Send(Bytes(out.begin(), out.end()));
}

}  // namespace Tech::Velmo::Net
