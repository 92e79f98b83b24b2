#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/velmo-tool/ToolIO.h"

namespace {

using velmo::tool::JsonWriter;
using velmo::tool::OutWriter;

// Everything written to an OutWriter on one end of a pipe, read on the other.
template <class Write>
std::string captured(Write&& write) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    });
    {
        OutWriter out(fds[1]);
        write(out);
        EXPECT_TRUE(out.Flush());
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return got;
}

// The direct writer must print strings byte for byte as the JSON tree's dump
// (with invalid UTF-8 replaced) prints them: the tool's output did not change.
TEST(ToolIO, JsonStringsPrintAsTheTreeDoes) {
    const std::vector<std::string> cases = {
        "",
        "plain text, with spaces",
        "quote \" and backslash \\",
        std::string("controls \x01\x02\x1f and \x7f", 19),
        "\b\f\n\r\t",
        std::string("nul \0 inside", 12),
        "two \xC3\xA9, three \xE4\xB8\x80, four \xF0\x9F\x98\x80",
        "lone continuation \x80 here",
        "bad lead \xFF\xFE",
        "truncated at the end \xE4\xB8",
        "overlong \xC0\xAF and surrogate \xED\xA0\x80",
        "\xE4\xB8\x80\"\n",
        std::string(70000, 'x') + "\"",
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(s.substr(0, 40));
        const std::string want = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(captured([&](OutWriter& out) { JsonWriter(out).String(s); }), want);
    }
}

TEST(ToolIO, JsonTokensAndLongWrites) {
    const std::string big(200000, 'b');
    const std::string got = captured([&](OutWriter& out) {
        JsonWriter json(out);
        json.Put('[');
        bool first = true;
        for (long long v : {0LL, -7LL, 9223372036854775807LL}) {
            json.Comma(first);
            json.Int(v);
        }
        json.Comma(first);
        json.Null();
        json.Comma(first);
        json.String(big);
        json.Put(']');
        out.Write("tail");
    });
    EXPECT_EQ(got, "[0,-7,9223372036854775807,null,\"" + big + "\"]tail");
}

// Input read through a pipe (blocks arrive as the writer sends them) and from
// a file, at, below and above the cap.
TEST(ToolIO, ReadsWholeInputsWithinTheCap) {
    // The writer may still be writing when a reader over its cap stops.
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        std::size_t size;
        std::size_t cap;
        bool ok;
    };
    const std::vector<Case> cases = {
        {0, 100, true}, {100, 100, true}, {101, 100, false}, {3'000'000, 3'000'000, true}, {3'000'001, 3'000'000, false},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("velmo_toolio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, cap " << c.cap);
        std::string data(c.size, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            // Small pieces: the reader must keep going until the end.
            for (std::size_t at = 0; at < data.size();) {
                const ssize_t n = ::write(fds[1], data.data() + at, std::min<std::size_t>(4096, data.size() - at));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            close(fds[1]);
        });
        std::string error;
        const auto piped = velmo::tool::ReadFd(fds[0], error, c.cap);
        close(fds[0]);  // a reader that stopped early ends the writer with EPIPE
        writer.join();
        EXPECT_EQ(piped.has_value(), c.ok) << error;
        if (c.ok && piped) {
            EXPECT_EQ(*piped, data);
        }
        if (!c.ok) {
            EXPECT_NE(error.find("larger than"), std::string::npos) << error;
        }

        const auto file = dir / "input";
        std::ofstream(file, std::ios::binary) << data;
        error.clear();
        const auto read = velmo::tool::ReadFile(file.string(), error, c.cap);
        EXPECT_EQ(read.has_value(), c.ok) << error;
        if (c.ok && read) {
            EXPECT_EQ(std::string(read->begin(), read->end()), data);
        }
    }
    std::string error;
    EXPECT_FALSE(velmo::tool::ReadFile((dir / "missing").string(), error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
