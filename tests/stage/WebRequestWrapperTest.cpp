/*
 * Exercises web requests against a test server: routine requests with callbacks and retries,
 * synchronous requests, texture downloads, the Post task, and the helpers that build addresses.
 * The requests with callbacks need frames, so those tests start one, run frames until its result
 * arrives, and then check values, log lines and the server's hit count. Timeout, pause and attempt
 * count are static settings that a test changes before it sends a request. The address tests need
 * neither server nor engine.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "host/web/WebRequest.h"
#include "tests/stage/WebTestSupport.h"
#include "velmo_lite/Logger/VelmoLogType.h"
#include "velmo_lite/Utils/TimeUtils.h"
#include "velmo_stage/Net/WebRequestWrapper.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace {

using namespace std::chrono_literals;
using Tech::Velmo::Host::WebRequest;
using Tech::Velmo::Logger::VelmoLogType;
using Tech::Velmo::Stage::Net::WebForm;
using Tech::Velmo::Stage::Net::WebRequestWrapper;
using Tech::Velmo::Stage::Utils::WebUtils;
using Type = WebUtils::WebRequestType;
namespace fs = std::filesystem;

class WebRequestWrapperTest : public velmo::test::WebEngineTest {
protected:
    // What a routine request reported, in order.
    struct Outcome {
        // Progress, results and the finish time are recorded apart, so a test can tell a single
        // absent result from no callback at all.
        std::vector<float> progress;
        std::vector<std::optional<std::string>> texts;
        std::chrono::steady_clock::time_point finished;
    };
    std::shared_ptr<Outcome> GetText(const std::string& url, Type type = Type::Get, std::optional<WebForm> form = {}) {
        // Both callbacks share ownership of the record, so a request that reports late still
        // writes to live memory.
        auto out = std::make_shared<Outcome>();
        WebUtils::GetText(
            url, std::move(form),
            WebUtils::TextCallback([out](std::optional<std::string> t) {
                out->texts.push_back(std::move(t));
                out->finished = std::chrono::steady_clock::now();
            }),
            type, WebUtils::Handler([out](float p) { out->progress.push_back(p); }));
        return out;
    }
    // Counts error records that contain the part; an empty part counts every error.
    std::size_t Errors(std::string_view part) const {
        std::size_t n = 0;
        for (const auto& r : log.records)
            if (r.type == VelmoLogType::Error && r.msg.find(part) != std::string::npos) ++n;
        return n;
    }
    // Asks the server how many requests it saw for a key. The key goes into the query as it
    // stands, so it must already be encoded. A failed query gives -1, which no expected count
    // equals.
    int Hits(const std::string& key) {
        return std::stoi(WebUtils::TextRequest(Url("/hits?key=" + key)).value_or("-1"));
    }
};

TEST_F(WebRequestWrapperTest, SuccessGivesTheTextOnceAndEndsWithFullProgress) {
    auto out = GetText(Url("/hello"));
    ASSERT_TRUE(RunUntil([&] { return !out->texts.empty(); }));
    // Keeps running after the first result, so that a second callback for the same request would
    // be caught.
    RunFor(50ms);
    ASSERT_EQ(out->texts.size(), 1u);
    EXPECT_EQ(out->texts[0], "hello world");
    ASSERT_FALSE(out->progress.empty());
    EXPECT_FLOAT_EQ(out->progress.back(), 1.0f);
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST_F(WebRequestWrapperTest, EveryAttemptFailingReportsOnceAfterThePauses) {
    const auto start = std::chrono::steady_clock::now();
    auto out = GetText(Url("/flaky?key=allfail&fail=99"));
    ASSERT_TRUE(RunUntil([&] { return !out->texts.empty(); }));
    RunFor(300ms);  // nothing more arrives
    ASSERT_EQ(out->texts.size(), 1u);
    EXPECT_EQ(out->texts[0], std::nullopt);
    // The list must be exactly one 0: the three attempts together report progress once and never
    // reach 1.
    EXPECT_EQ(out->progress, std::vector<float>{0.0f});
    // Two pauses of RetryInterval between three attempts.
    EXPECT_GE(out->finished - start, 200ms);
    EXPECT_EQ(Hits("allfail"), 3);
    // Each failed attempt logs its own error, although the callback hears of the failure only
    // once.
    EXPECT_EQ(Errors("WebRequest error. url=" + Url("/flaky?key=allfail&fail=99")), 3u);
    EXPECT_EQ(Errors("result=ProtocolError"), 3u);
}

TEST_F(WebRequestWrapperTest, ARetryThatSucceedsDeliversTheText) {
    // The server fails the first request for this key and answers the next, so exactly one error
    // line stands beside the delivered text.
    auto out = GetText(Url("/flaky?key=once&fail=1"));
    ASSERT_TRUE(RunUntil([&] { return !out->texts.empty(); }));
    EXPECT_EQ(out->texts[0], "ok");
    EXPECT_EQ(Errors("WebRequest error."), 1u);
}

TEST_F(WebRequestWrapperTest, AMissingLocalFileIsOneAttemptAndADebugLine) {
    WebRequestWrapper::RetryInterval = 5000;  // a retry would show as a long wait
    const std::string url = "file:///nonexistent/velmo/none.txt";
    const auto start = std::chrono::steady_clock::now();
    auto out = GetText(url);
    ASSERT_TRUE(RunUntil([&] { return !out->texts.empty(); }, 3s));
    // The limit of 2 s lies well below the 5 s pause, so even one retry would break it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(out->texts[0], std::nullopt);
    EXPECT_EQ(log.Count("Miss local resource.url=file:///nonexistent/velmo/none.txt"), 1u);
    // A missing local file is an expected outcome, so nothing may be logged as an error.
    EXPECT_EQ(Errors(""), 0u);
}

TEST_F(WebRequestWrapperTest, AStalledDownloadTimesOutWhileASlowOneDoesNot) {
    // The timeout measures time without progress, not total time. The stalled reply is silent for
    // 4 s and exceeds 800 ms, while the slow one never waits longer than about 100 ms.
    WebRequestWrapper::RequestTimeout = 800;
    // The setting counts attempts, not repeats: 1 means no retry, which is why a single timeout
    // line is expected.
    WebRequestWrapper::RetryTimes = 1;
    // 20 bytes, one every 100 ms: two seconds in all, never 800 ms without progress.
    auto slow = GetText(Url("/drip?n=20&ms=100"));
    auto stalled = GetText(Url("/stall?ms=4000"));
    ASSERT_TRUE(RunUntil([&] { return !slow->texts.empty() && !stalled->texts.empty(); }));
    EXPECT_EQ(slow->texts[0], std::string(20, 'd'));
    EXPECT_EQ(stalled->texts[0], std::nullopt);
    EXPECT_EQ(Errors("WebRequest timeout. url=" + Url("/stall?ms=4000")), 1u);
    EXPECT_EQ(Errors("WebRequest timeout. url=" + Url("/drip")), 0u);
}

TEST_F(WebRequestWrapperTest, AThrowingCallbackIsLoggedAndTheRoutineEnds) {
    bool called = false;
    // Built directly rather than through WebUtils, so the test can watch the wrapper's state and
    // its request.
    auto wrapper = std::make_shared<WebRequestWrapper>(Url("/hello"), std::nullopt,
                                                       WebRequestWrapper::Callback([&](WebRequest*) {
                                                           called = true;
                                                           throw std::runtime_error("game bug");
                                                       }));
    Tech::Velmo::Stage::Core::VelmoEngine::StartRoutine(wrapper);
    // Waits for both the end state and the released request, so a throwing callback must not leave
    // the request held.
    ASSERT_TRUE(RunUntil([&] { return wrapper->State() == WebRequestWrapper::StateType::End && !wrapper->Request(); }));
    EXPECT_TRUE(called);
    EXPECT_EQ(log.Count("game bug"), 1u);
}

TEST_F(WebRequestWrapperTest, PostSendsTheFormWithTheTimeStampField) {
    // The value holds a space and an ampersand; unescaped, the ampersand would split it into two
    // fields on the server.
    auto out = GetText(Url("/echo"), Type::Post, WebForm{{"name", "a b&c"}});
    ASSERT_TRUE(RunUntil([&] { return !out->texts.empty(); }));
    ASSERT_TRUE(out->texts[0]);
    const auto echo = nlohmann::json::parse(*out->texts[0]);
    EXPECT_EQ(echo["method"], "POST");
    ASSERT_EQ(echo["form"].size(), 2u);
    EXPECT_EQ(echo["form"][0], nlohmann::json::parse(R"(["name","a b&c"])"));
    // The time stamp is appended after the caller's fields, so the order of the pairs is part of
    // the check.
    EXPECT_EQ(echo["form"][1][0], "_ts_");
    const std::string ts = echo["form"][1][1];
    // Allows a minute either way, which tests that the value is the current time in milliseconds
    // without depending on how fast the test runs.
    EXPECT_NEAR(std::stoll(ts), Tech::Velmo::Utils::TimeUtils::GetMSTimeStamp(), 60000);
}

TEST_F(WebRequestWrapperTest, GetAddsTheTimeStampToTheQuery) {
    auto out = GetText(Url("/echo?x=1"), Type::Get);
    ASSERT_TRUE(RunUntil([&] { return !out->texts.empty(); }));
    const auto echo = nlohmann::json::parse(out->texts[0].value_or("{}"));
    EXPECT_EQ(echo["method"], "GET");
    // The address already has a query, so the time stamp is joined with "&" and the caller's part
    // stays in front.
    EXPECT_TRUE(echo["query"].get<std::string>().starts_with("x=1&_ts_=")) << echo["query"];
}

TEST_F(WebRequestWrapperTest, AHundredRequestsInFlightAllComplete) {
    std::vector<std::shared_ptr<Outcome>> outs;
    for (int i = 0; i < 100; ++i) outs.push_back(GetText(Url("/echo?i=" + std::to_string(i)), Type::Get));
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& o : outs)
            if (o->texts.empty()) return false;
        return true;
    }));
    for (int i = 0; i < 100; ++i) {
        const auto echo = nlohmann::json::parse(outs[i]->texts.at(0).value_or("{}"));
        // The "&_ts_=" behind the number closes the match: "i=1&_ts_=" does not fit a reply for
        // i=10, so mixed-up replies are caught.
        EXPECT_TRUE(echo["query"].get<std::string>().starts_with("i=" + std::to_string(i) + "&_ts_="));
    }
}

TEST_F(WebRequestWrapperTest, SynchronousRequestsNeedNoFrames) {
    EXPECT_EQ(WebUtils::TextRequest(Url("/hello")), "hello world");
    // One attempt is enough to see the absent result and spares the pauses between retries.
    WebRequestWrapper::RetryTimes = 1;
    EXPECT_EQ(WebUtils::TextRequest(Url("/missing")), std::nullopt);
}

TEST_F(WebRequestWrapperTest, TextureDownloadsDecodeTheImage) {
    struct Case {
        std::string path;
        Type type;
        bool image;
    };
    const std::vector<Case> cases = {
        {"/png", Type::Get, true},   // the request's image handler
        {"/png", Type::Post, true},  // a form POST, decoded after the request
        {"/big?n=300", Type::Get, false},
        {"/big?n=300", Type::Post, false},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Tech::Velmo::Host::Texture2D> got;
        // A null texture is a valid result, so a separate flag has to tell "delivered nothing"
        // from "not delivered yet".
        bool called = false;
        WebUtils::GetTexture(Url(c.path), WebUtils::TextureCallback([&](std::shared_ptr<Tech::Velmo::Host::Texture2D> t) {
                                 called = true;
                                 got = std::move(t);
                             }),
                             c.type);
        ASSERT_TRUE(RunUntil([&] { return called; })) << c.path;
        ASSERT_EQ(got != nullptr, c.image) << c.path;
        if (got) {
            EXPECT_EQ(got->Width(), 2);
            EXPECT_EQ(got->Height(), 1);
        }
    }
    // The GET's image handler fails each of its three attempts; the POST decodes once, after the request.
    EXPECT_EQ(log.Count("result=DataProcessingError, error=Cannot decode image"), 3u);
    // The shorter text also matches the three lines counted above, so 3 + 1 from the POST makes 4.
    EXPECT_EQ(log.Count("Cannot decode image"), 4u);
}

// ---- Post: a task with its own retries

TEST_F(WebRequestWrapperTest, PostRetriesUntilABodyArrives) {
    // The server fails twice and then answers, so three requests are sent and logged, but only two
    // errors appear. The space in the key is encoded as "+", which is why the hit count is asked
    // for "post+two".
    std::vector<float> progress;
    auto task = Spawn(WebUtils::Post(Url("/flaky"), Tech::Velmo::Stage::Utils::UrlParams{{"key", "post two"}, {"fail", "2"}},
                                     std::nullopt, WebUtils::Handler([&](float p) { progress.push_back(p); })));
    ASSERT_TRUE(RunUntil([&] { return task->done; }));
    ASSERT_FALSE(task->error);
    // Two layers are checked: the outer value says that the task returned, the inner one that a
    // body arrived.
    ASSERT_TRUE(task->value && *task->value);
    EXPECT_EQ(std::string((*task->value)->begin(), (*task->value)->end()), "ok");
    EXPECT_EQ(Hits("post+two"), 3);
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(log.Count("[POST] " + Url("/flaky?key=post+two&fail=2")), 3u);
    // The failure line shows the address as it was passed in, without the added parameters, while
    // the [POST] line shows the full one.
    EXPECT_EQ(Errors("Web request fail. url=" + Url("/flaky") + ", result=ProtocolError"), 2u);
}

TEST_F(WebRequestWrapperTest, PostGivesAbsentAfterThreeFailures) {
    auto task = Spawn(WebUtils::Post(Url("/flaky?key=postfail&fail=99"), std::nullopt, std::string("body")));
    ASSERT_TRUE(RunUntil([&] { return task->done; }));
    ASSERT_TRUE(task->value);
    // After three failures the task ends normally with an absent body instead of an exception.
    EXPECT_EQ(*task->value, std::nullopt);
    EXPECT_EQ(Hits("postfail"), 3);
    // With no parameters the address is logged unchanged, and the string body follows on a new
    // line.
    EXPECT_EQ(log.Count("[POST] " + Url("/flaky?key=postfail&fail=99") + "\nbody"), 3u);
}

// ---- address helpers

TEST(WebUtilsAddressTest, CacheBusterOnEveryAddressShape) {
    // The separator depends on the address: "?" if there is none yet, nothing after a final "?",
    // and "&" otherwise. A trailing "&" is not treated specially, so the last row gets two.
    struct Case {
        std::string url, prefix;
    };
    const std::vector<Case> cases = {
        {"http://h/a", "http://h/a?_ts_="},
        {"http://h/a?", "http://h/a?_ts_="},
        {"http://h/a?x=1", "http://h/a?x=1&_ts_="},
        {"http://h/a?x=1&", "http://h/a?x=1&&_ts_="},
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        std::optional<WebForm> form;
        WebUtils::AddCacheBuster(url, form, Type::Get);
        EXPECT_TRUE(url.starts_with(c.prefix)) << c.url << " -> " << url;
        // Needed beside the digit check, because an empty time stamp would pass that one as well.
        EXPECT_GT(url.size(), c.prefix.size());
        EXPECT_EQ(url.find_first_not_of("0123456789", c.prefix.size()), std::string::npos) << url;
        EXPECT_FALSE(form);
    }
    std::string url = "http://h/a";
    std::optional<WebForm> form;
    // For a POST the address stays as it is and the stamp goes into the form, which is created if
    // there was none.
    WebUtils::AddCacheBuster(url, form, Type::Post);
    EXPECT_EQ(url, "http://h/a");
    ASSERT_TRUE(form);
    ASSERT_EQ(form->size(), 1u);
    EXPECT_EQ(form->at(0).first, "_ts_");
}

TEST(WebUtilsAddressTest, BuildUrlFormEncodes) {
    // Rows cover the edges: an empty key and value still give "=", an empty list and an absent one
    // both leave the address alone, and an absent address counts as empty. Encoding works on
    // bytes, so the two bytes of one accented letter become %C3%A9.
    struct Case {
        std::optional<std::string> url;
        std::optional<Tech::Velmo::Stage::Utils::UrlParams> params;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"http://h/p?a=1", {{{"b", "c d"}}}, "http://h/p?a=1&b=c+d"},
        {"http://h/p", {{{"k", "v"}, {"x y", "1+2=3&/"}}}, "http://h/p?k=v&x+y=1%2B2%3D3%26%2F"},
        {"http://h/p", {{{"", ""}}}, "http://h/p?="},
        {"http://h/p", {{{"u", "\xC3\xA9"}}}, "http://h/p?u=%C3%A9"},
        {"http://h/p", Tech::Velmo::Stage::Utils::UrlParams{}, "http://h/p"},
        {"http://h/p", std::nullopt, "http://h/p"},
        {std::nullopt, {{{"a", "b"}}}, "?a=b"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebUtils::BuildUrl(c.url, c.params), c.expected);
}

// Query strings use the engine's form encoder, the set of the
// application/x-www-form-urlencoded rules: only "*-._" stay besides letters and
// digits ('!', '(', ')', '~' and '\'' are escaped too).
TEST(WebUtilsAddressTest, BuildUrlKeepsOnlyTheFormSafeCharacters) {
    const Tech::Velmo::Stage::Utils::UrlParams params{{"k!", "a*b-c.d_e!f'g(h)i~j"}};
    EXPECT_EQ(WebUtils::BuildUrl("http://h/p", params), "http://h/p?k%21=a*b-c.d_e%21f%27g%28h%29i%7Ej");
    // The literal above fixes the characters; this comparison ties the same result to the engine's
    // encoder, so the two cannot drift apart unnoticed.
    EXPECT_EQ(WebUtils::BuildUrl("http://h/p", params),
              "http://h/p?" + Tech::Velmo::Host::WebRequest::FormEncode("k!") + "=" +
                  Tech::Velmo::Host::WebRequest::FormEncode("a*b-c.d_e!f'g(h)i~j"));
}

TEST(WebUtilsAddressTest, CombineUrlJoinsWithSingleSlashes) {
    struct Case {
        std::vector<std::optional<std::string>> parts;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"http://host/", "/dir\\", "file.txt"}, "http://host/dir/file.txt"},
        {{" a ", std::nullopt, "b"}, "a/b"},
        {{"a//b", "///c"}, "a/b/c"},
        {{"file:///x/", "y"}, "file:///x/y"},
        {{"https://h", "p://q"}, "https://h/p:/q"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WebUtils::CombineUrl(c.parts), c.expected);
}

}  // namespace
