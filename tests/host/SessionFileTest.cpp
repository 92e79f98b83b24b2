// Session recordings: what a writer streams reads back; damage and cuts end
// the file at the last whole frame; claimed sizes never allocate; the
// digest's log lines and the redaction of secrets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "host/core/SessionFile.h"
#include "host/core/SessionTap.h"

namespace {

using namespace Tech::Velmo::Host;
using namespace Tech::Velmo::Host::Session;
namespace fs = std::filesystem;

// The path depends only on the process id, so two of these alive at once in one process would
// share a file. The destructor deletes it, which gives each test and each loop pass a fresh start.
struct TempFile {
    fs::path path = fs::temp_directory_path() / ("velmo_session_" + std::to_string(::getpid()) + ".vrec");
    ~TempFile() { fs::remove(path); }
    Bytes Read() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Three frames of every kind of record.
Bytes writeSample(const TempFile& file) {
    Writer w;
    std::string error;
    EXPECT_TRUE(w.Open(file.path.string(), error)) << error;
    const std::string header = R"({"platform":"android"})";
    w.Write(ChunkKind::Header, std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    w.Write(ChunkKind::DataFile, Encode(DataFileRecord{"prefs/a.txt", {1, 2, 3}}));
    w.Write(ChunkKind::Env, EncodeEnv("PORT", std::string("4000")));
    // An unset variable is recorded as nullopt, which must stay distinct from one set to an empty
    // string.
    w.Write(ChunkKind::Env, EncodeEnv("UNSET", std::nullopt));
    for (std::uint64_t f = 1; f <= 3; ++f) {
        // Wall time goes in as whole nanoseconds in 64 bits. A double could not tell
        // 1700000000000000001 from its neighbours, and the reading test compares the last digit.
        w.Write(ChunkKind::Frame, Encode(FrameClock{f, f * 0.033, 1700000000000000000 + static_cast<std::int64_t>(f), 1280, 720, 320}));
        InjectedInput in;
        in.kind = InjectedInput::Kind::TouchBegan;
        in.position = Vector2{200, 140};
        in.fingerId = 1;
        w.Write(ChunkKind::Input, Encode(InputRecord{f, in}));
        w.Write(ChunkKind::SocketRead, Encode(SocketRecord{ChunkKind::SocketRead, f, 7, 2, "asio.misc", {9, 8, 7}, {}}));
        WebRecord web;
        web.frame = f;
        web.index = static_cast<std::uint32_t>(f - 1);
        web.method = "POST";
        web.url = "http://127.0.0.1:1/game";
        web.responseCode = 200;
        web.result = 1;
        web.headers = {{"Content-Type", "text/plain"}};
        web.body = {'o', 'k'};
        w.Write(ChunkKind::WebAnswer, Encode(web));
        // Each value has a type tag followed by slots for text, number and flag; the slots its
        // type does not use are filled with neutral values.
        PlatformRecord p{f, "LoginResponse", {}};
        p.values.push_back({PlatformValue::Type::String, "success", 0, false});
        p.values.push_back({PlatformValue::Type::Int, "", -5, false});
        p.values.push_back({PlatformValue::Type::Bool, "", 0, true});
        w.Write(ChunkKind::PlatformAnswer, Encode(p));
        // The digest comes last in each frame and completes it: a reader counts a frame as whole
        // only once this chunk is intact. The nullopt entry stands beside a real value to check
        // that absence survives the round trip.
        DigestRecord d{f, {{"Main/Hero position", std::string("1,2,3")}, {"Main/Gone active", std::nullopt}}, {"Click"}, {"line " + std::to_string(f)}};
        w.Write(ChunkKind::Digest, Encode(d));
        w.Flush();
    }
    w.Write(ChunkKind::End, Encoder().U64(3).Out());
    // The writer is still in scope when the file is read below, so it has to be closed first or
    // buffered bytes could be missing.
    w.Close();
    // The Write calls above are not checked one by one; this flag is asked once for all of them.
    EXPECT_FALSE(w.Failed());
    return file.Read();
}

TEST(SessionFileTest, WhatIsWrittenReadsBack) {
    TempFile file;
    writeSample(file);
    const Recording rec = ReadFile(file.path.string());
    // Set by the End chunk, whereas cut holds the reason for stopping early and is empty for a
    // complete file.
    EXPECT_TRUE(rec.ended);
    EXPECT_TRUE(rec.cut.empty());
    EXPECT_EQ(rec.lastFrame, 3u);
    EXPECT_EQ(rec.header, R"({"platform":"android"})");
    ASSERT_EQ(rec.dataFiles.size(), 1u);
    EXPECT_EQ(rec.dataFiles[0].path, "prefs/a.txt");
    EXPECT_EQ(rec.dataFiles[0].bytes, (Bytes{1, 2, 3}));
    ASSERT_EQ(rec.env.size(), 2u);
    EXPECT_EQ(rec.env[0].second, std::optional<std::string>("4000"));
    EXPECT_EQ(rec.env[1].second, std::nullopt);
    ASSERT_EQ(rec.frames.size(), 3u);
    EXPECT_DOUBLE_EQ(rec.frames[1].monotonic, 2 * 0.033);
    EXPECT_EQ(rec.frames[2].wallNanos, 1700000000000000003);
    ASSERT_EQ(rec.inputs.size(), 3u);
    EXPECT_EQ(rec.inputs[0].input.kind, InjectedInput::Kind::TouchBegan);
    EXPECT_EQ(rec.inputs[0].input.fingerId, 1);
    ASSERT_TRUE(rec.inputs[0].input.position);
    EXPECT_FLOAT_EQ(rec.inputs[0].input.position->x, 200);
    // The sample never set a frame on the input itself; reading fills it in from the record around
    // it.
    EXPECT_EQ(rec.inputs[0].input.frame, std::optional<std::uint64_t>(1));
    ASSERT_EQ(rec.sockets.size(), 3u);
    EXPECT_EQ(rec.sockets[0].connId, 7);
    EXPECT_EQ(rec.sockets[0].category, "asio.misc");
    EXPECT_EQ(rec.sockets[0].data, (Bytes{9, 8, 7}));
    ASSERT_EQ(rec.web.size(), 3u);
    EXPECT_EQ(rec.web[2].index, 2u);
    EXPECT_EQ(rec.web[2].headers[0].second, "text/plain");
    ASSERT_EQ(rec.platform.size(), 3u);
    EXPECT_EQ(rec.platform[0].values[1].number, -5);
    EXPECT_TRUE(rec.platform[0].values[2].flag);
    ASSERT_EQ(rec.digests.size(), 3u);
    EXPECT_EQ(rec.digests[0].scene[1].second, std::nullopt);
    EXPECT_EQ(rec.digests[2].logs[0], "line 3");
}

// A client killed mid-write: every cut reads up to the last whole frame, and
// only a cut inside the file header or the header chunk is an error.
TEST(SessionFileTest, EveryCutEndsAtTheLastWholeFrame) {
    TempFile file;
    const Bytes full = writeSample(file);
    std::vector<std::size_t> digestEnds;  // file offsets where a frame is whole
    {
        const Recording rec = Parse(full);
        // The first 12 bytes are the 8-byte magic and the 4-byte version. Each chunk then takes 9
        // bytes besides its payload, among them one for the kind and four for the length, so
        // adding 9 + s.bytes steps from one chunk to the next.
        std::size_t pos = 12;
        for (const auto& s : rec.sizes) {
            pos += 9 + s.bytes;
            if (s.kind == ChunkKind::Digest) digestEnds.push_back(pos);
        }
    }
    ASSERT_EQ(digestEnds.size(), 3u);
    // Tries each length short of the full file. Even the longest one lacks the last byte of the
    // End chunk, which is why ended must stay false throughout.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        const std::span<const std::uint8_t> part(full.data(), cut);
        std::uint64_t expected = 0;
        // A cut exactly at the end of the second digest expects frame 2, and one byte less expects
        // frame 1.
        for (std::size_t end : digestEnds)
            if (cut >= end) ++expected;
        try {
            const Recording rec = Parse(part);
            EXPECT_EQ(rec.lastFrame, expected) << "cut at " << cut;
            EXPECT_FALSE(rec.ended) << "cut at " << cut;
            // A frame's clock is written before its digest, so a cut between the two leaves a
            // readable clock for an unfinished frame. That record has to be dropped.
            for (const auto& f : rec.frames) EXPECT_LE(f.frame, expected);
        } catch (const std::runtime_error&) {
            // The sample's header JSON is 22 bytes long, so the header chunk ends at 12 + 9 + 22 =
            // 43. Changing that JSON means changing this number.
            EXPECT_LT(cut, 12u + 9 + 22) << "only a cut header fails, cut at " << cut;
        }
    }
}

TEST(SessionFileTest, DamageStopsAtTheDamagedChunk) {
    TempFile file;
    Bytes bytes = writeSample(file);
    const Recording whole = Parse(bytes);
    // Flip a byte inside the last digest's payload: frames 1 and 2 stay.
    std::size_t pos = 12, lastDigest = 0;
    for (const auto& s : whole.sizes) {
        // Noted before pos advances, so it holds where the digest chunk starts, not where it ends.
        if (s.kind == ChunkKind::Digest) lastDigest = pos;
        pos += 9 + s.bytes;
    }
    // Kind and length take the first five bytes of the chunk, so offset 7 is the third byte of the
    // payload. XOR with a nonzero mask is certain to change it.
    bytes[lastDigest + 7] ^= 0x40;
    const Recording rec = Parse(bytes);
    EXPECT_EQ(rec.lastFrame, 2u);
    EXPECT_NE(rec.cut.find("checksum"), std::string::npos) << rec.cut;
    // The third frame's input chunk is undamaged, yet it goes too, because its frame was never
    // completed.
    EXPECT_EQ(rec.inputs.size(), 2u);
}

// Sizes the file claims are checked before anything is allocated.
TEST(SessionFileTest, ClaimedSizesAreBounded) {
    struct Case {
        const char* name;
        Bytes payload;
        ChunkKind kind;
    };
    Encoder hugeString;
    hugeString.U64(1).U32(0xFFFFFFF0u);  // a data file path claiming 4 GB
    Encoder manyEntries;
    manyEntries.U64(1).U32(0x7FFFFFFFu);  // a digest claiming two billion scene entries
    Encoder badKind;
    badKind.U64(1).U8(200);  // an input of no known kind
    const Case cases[] = {{"string length", hugeString.Out(), ChunkKind::DataFile},
                          {"entry count", manyEntries.Out(), ChunkKind::Digest},
                          {"input kind", badKind.Out(), ChunkKind::Input}};
    // The writer wraps each bad payload in a well-formed chunk, so the chunk checks pass and the
    // record's own decoder has to refuse it. The failure is reported in cut, not thrown, since a
    // valid header came first.
    for (const auto& c : cases) {
        TempFile file;
        Writer w;
        std::string error;
        ASSERT_TRUE(w.Open(file.path.string(), error));
        // The smallest header that gets the reader past the start of the file; without one the
        // result would be an exception instead of a cut.
        w.Write(ChunkKind::Header, Bytes{'{', '}'});
        w.Write(c.kind, c.payload);
        w.Close();
        const Recording rec = ReadFile(file.path.string());
        EXPECT_NE(rec.cut.find("does not decode"), std::string::npos) << c.name << ": " << rec.cut;
    }
    // A chunk length past the cap, without the bytes behind it.
    Bytes bytes(Magic, Magic + 8);
    Encoder claim;
    claim.U32(Version).U8(1).U32(MaxChunkBytes + 1);
    // The begin and end iterators come from two separate calls, so Out must hand back the same
    // buffer both times.
    bytes.insert(bytes.end(), claim.Out().begin(), claim.Out().end());
    EXPECT_THROW(Parse(bytes), std::runtime_error);  // no header chunk could be read
    // The magic is right and all 12 bytes are present, so the version number alone causes the
    // refusal.
    EXPECT_THROW(Parse(Bytes{'V', 'E', 'L', 'M', 'O', 'R', 'E', 'C', 9, 0, 0, 0}), std::runtime_error);  // another version
    EXPECT_THROW(Parse(Bytes{'n', 'o', 'p', 'e'}), std::runtime_error);
}

// Time stamps and folder paths differ between runs, so lines from two runs can match only once
// these are replaced by fixed markers.
TEST(SessionFileTest, DigestLogLinesDropTimeStampsAndFolders) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"260102.093012.123 - [INFO] started", "<time> - [INFO] started"},
        {"took 1260102.093012.1234 ms", "took 1260102.093012.1234 ms"},  // not a stamp: digits around it
        {"read /tmp/run/install/a.txt into /tmp/run/data/b", "read <install>/a.txt into <data>/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(DigestLogLine(c.in, "/tmp/run/install", "/tmp/run/data"), c.out) << c.in;
    // Called without folders; a line of 5000 characters comes back at exactly the limit.
    EXPECT_EQ(DigestLogLine(std::string(5000, 'x')).size(), MaxLogLineBytes);
}

// Each character of a secret becomes one star, so the text keeps its length: hunter2 turns into
// seven stars and xyz into three. The value ends at the & or the closing quote, leaving later
// fields readable, and accessToken shows that a key matches inside a longer name and in different
// case.
TEST(SessionFileTest, SecretsAreRedacted) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"user=ann&password=hunter2&x=1", "user=ann&password=*******&x=1"},
        {R"({"token": "abc123", "level": 3})", R"({"token": "******", "level": 3})"},
        {"accessToken=xyz", "accessToken=***"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.in), c.out) << c.in;
}

}  // namespace
