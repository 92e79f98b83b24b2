#pragma once
// The engine on a real-time loop plus the loopback web test server, for the
// web request suites. Frames run back to back with a short sleep, so request
// timing (retries, no-progress timeouts) follows the wall clock as it does in
// the client.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "tests/host/WebTestServer.h"
#include "tests/stage/EngineFixture.h"
#include "velmo_stage/Net/WebRequestWrapper.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace velmo::test {

class WebEngineTest : public EngineTest {
protected:
    static void SetUpTestSuite() { server = new WebTestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        using Tech::Velmo::Stage::Net::WebRequestWrapper;
        retryTimes = WebRequestWrapper::RetryTimes;
        retryInterval = WebRequestWrapper::RetryInterval;
        requestTimeout = WebRequestWrapper::RequestTimeout;
        postDelay = Tech::Velmo::Stage::Utils::WebUtils::PostRetryDelay;
        // Short pauses so that failing paths finish quickly.
        WebRequestWrapper::RetryInterval = 100;
        Tech::Velmo::Stage::Utils::WebUtils::PostRetryDelay = 50;
        EnableDebug();
        StartEngine();
    }
    void TearDown() override {
        using Tech::Velmo::Stage::Net::WebRequestWrapper;
        WebRequestWrapper::RetryTimes = retryTimes;
        WebRequestWrapper::RetryInterval = retryInterval;
        WebRequestWrapper::RequestTimeout = requestTimeout;
        Tech::Velmo::Stage::Utils::WebUtils::PostRetryDelay = postDelay;
    }

    // Runs frames until `done` holds or `limit` passes; true when it held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs frames for a while whatever happens.
    void RunFor(std::chrono::milliseconds span) {
        RunUntil([] { return false; }, span);
    }

    // Starts a task on the main-thread context and keeps its outcome.
    template <class T>
    struct TaskResult {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    template <class T>
    std::shared_ptr<TaskResult<T>> Spawn(boost::asio::awaitable<T> task) {
        auto out = std::make_shared<TaskResult<T>>();
        boost::asio::co_spawn(app->IoContext(), std::move(task), [out](std::exception_ptr e, T value) {
            out->done = true;
            out->error = e;
            if (!e) out->value = std::move(value);
        });
        return out;
    }

    static std::string Url(const std::string& path) { return server->Url(path); }

    static WebTestServer* server;
    int retryTimes = 0, retryInterval = 0, requestTimeout = 0, postDelay = 0;
};

inline WebTestServer* WebEngineTest::server = nullptr;

}  // namespace velmo::test
