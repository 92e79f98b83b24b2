// Web requests against a loopback server, each beside plain libcurl doing the
// same transfers: sequential GETs through the request wrapper (one engine
// frame per step) against a reused easy handle, 100 requests in flight against
// a bare multi handle, and a 100-packet HTTP exchange against posting the same
// bytes. The server is cpp-httplib on its own thread, shared by both sides;
// its answers are binary so that it never compresses them.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <boost/asio/co_spawn.hpp>

#include <memory>
#include <string>
#include <thread>

#include "host/core/Application.h"
#include "host/web/WebRequest.h"
#include "velmo_lite/Logger/EmptyLogger.h"
#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Core/VelmoEngine.h"
#include "velmo_stage/Net/HttpPacketServer.h"
#include "velmo_stage/Net/WebRequestWrapper.h"
#include "velmo_stage/Utils/WebUtils.h"

namespace {

using namespace Tech::Velmo;
using Stage::HttpPacketServer;
using Stage::Net::WebRequestWrapper;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPackets = 100;

// All 100 packets, each with a 64-byte payload, are serialized into one buffer and encoded to
// Base64 once as a whole. Doing this up front keeps the cost out of the request handler.
std::string packetAnswer() {
    Bytes wire;
    for (int i = 0; i < kPackets; ++i) Net::GameDataPacket(0, 0, i, 0, Bytes(64, 'p')).ToBytes(wire);
    return HttpPacketServer::ToBase64(wire);
}

// A server on a thread of its own. The constructor returns only once it is accepting, so a caller
// can use Url straight away. The handlers share `answer`, which is filled before the thread starts
// and only read afterwards.
struct Server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::string answer = packetAnswer();
    Server() {
        http.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello world", "application/octet-stream"); });
        // A content reader: cpp-httplib refuses form bodies over 8 KiB otherwise.
        http.Post("/packets", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
            // The body is drained and only its length kept; returning true asks for the next
            // piece. An empty body gets an empty answer.
            std::size_t got = 0;
            read([&](const char*, std::size_t n) {
                got += n;
                return true;
            });
            res.set_content(got ? answer : std::string(), "application/octet-stream");
        });
        // Otherwise small writes could be held back while waiting for an acknowledgement, and that
        // delay would swamp the time of a loopback request.
        http.set_tcp_nodelay(true);
        // One worker per connection of the 100-in-flight runs (keep-alive holds a worker).
        http.new_task_queue = [] { return new httplib::ThreadPool(160); };
        // Binding before the thread starts means the port the system picked is already known when
        // Url needs it.
        port = http.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until the server is stopped, hence the separate thread.
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        // Stopping comes first because it makes the listening call return; join would otherwise
        // wait forever.
        http.stop();
        thread.join();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// Started by the first benchmark that asks and kept until the process exits, so start-up stays
// outside the timed loops.
Server& server() {
    static Server s;
    return s;
}

// The client's engine, frames run back to back.
struct Engine {
    // As a member, the application exists before the constructor body starts the engine and is
    // destroyed only after the destructor body has stopped it.
    Host::Application app;
    Engine() {
        Stage::Core::VelmoEngine::Start(false);
        // Logging is silenced so that it doesn't count in the timings; setting BENCH_WEB_LOG to
        // anything keeps it.
        if (!std::getenv("BENCH_WEB_LOG")) Logger::Log::SetAppender(std::make_shared<Logger::EmptyLogger>());
    }
    ~Engine() { Stage::Core::VelmoEngine::Stop(); }
};

// libcurl treats any return other than the number of bytes offered as a write error and aborts the
// transfer, so the full count is returned.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

size_t collect(char* p, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(p, size * n);
    return size * n;
}

// One request at a time: start the routine, then run frames until its callback sets `done`. The
// callback holds a reference to a local of this iteration, so the loop must not move on before it
// has fired.
void BM_WrapperSequentialGets(benchmark::State& state) {
    const std::string url = server().Url("/small");
    Engine engine;
    for (auto _ : state) {
        bool done = false;
        Stage::Core::VelmoEngine::StartRoutine(std::make_shared<WebRequestWrapper>(
            url, std::nullopt, WebRequestWrapper::Callback([&](Host::WebRequest* r) { done = r != nullptr; })));
        while (!done) engine.app.RunFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because much of each request is spent waiting on the server's thread, which
// this thread's CPU time would miss.
BENCHMARK(BM_WrapperSequentialGets)->Iterations(1000)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

void BM_CurlEasyLoop(benchmark::State& state) {
    const std::string url = server().Url("/small");
    // One handle for the whole run lets libcurl keep its connection open between requests.
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // the same request headers as ours
    for (auto _ : state) curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlEasyLoop)->Iterations(1000)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

void BM_Wrapper100InFlight(benchmark::State& state) {
    const std::string url = server().Url("/small");
    Engine engine;
    for (auto _ : state) {
        // Counts finished requests. All 100 are started before the frame loop begins, and the
        // iteration ends when the count reaches 100.
        int done = 0;
        for (int i = 0; i < 100; ++i)
            Stage::Core::VelmoEngine::StartRoutine(std::make_shared<WebRequestWrapper>(
                url, std::nullopt, WebRequestWrapper::Callback([&](Host::WebRequest* r) { done += r != nullptr; })));
        while (done < 100) engine.app.RunFrame();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Wrapper100InFlight)->Iterations(20)->UseRealTime();

void BM_CurlMulti100InFlight(benchmark::State& state) {
    const std::string url = server().Url("/small");
    // The multi handle outlives the iterations and holds the connection pool, so later rounds can
    // reuse connections although their easy handles are new.
    CURLM* multi = curl_multi_init();
    for (auto _ : state) {
        std::vector<CURL*> handles;
        for (int i = 0; i < 100; ++i) {
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
            curl_multi_add_handle(multi, e);
            handles.push_back(e);
        }
        // Starts at 1 only to enter the loop; curl_multi_perform then sets it to the number of
        // unfinished transfers. The poll sleeps until a socket is ready, at most 100 ms, and is
        // skipped once nothing is left.
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        // A handle has to leave the multi handle before it is cleaned up.
        for (CURL* e : handles) {
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
        }
    }
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_CurlMulti100InFlight)->Iterations(20)->UseRealTime();

std::vector<std::shared_ptr<Net::GameDataPacket>> outgoing() {
    std::vector<std::shared_ptr<Net::GameDataPacket>> ps;
    for (int i = 0; i < kPackets; ++i) ps.push_back(std::make_shared<Net::GameDataPacket>(0, 0, i, 0, Bytes(64, 'q')));
    return ps;
}

void BM_HttpPacketExchange100(benchmark::State& state) {
    const HttpPacketServer packets(server().Url("/packets"));
    const auto ps = outgoing();
    Engine engine;
    std::size_t got = 0;
    for (auto _ : state) {
        bool done = false;
        // The exchange runs as a coroutine on the engine's own io_context, and the frames run
        // below carry it forward. The completion handler stores the packet count and ends the
        // frame loop.
        boost::asio::co_spawn(engine.app.IoContext(), packets.Request(ps, std::string("extra")),
                              [&](std::exception_ptr, Stage::HttpPacketResult r) {
                                  got = r.Packets.size();
                                  done = true;
                              });
        while (!done) engine.app.RunFrame();
    }
    // `got` holds the count from the last iteration, which must match the 100 packets the server
    // puts in its answer.
    if (got != kPackets) state.SkipWithError("short answer");
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_HttpPacketExchange100)->Iterations(300)->UseRealTime();

// The same bytes on the wire, posted and read back with nothing else done.
void BM_CurlPostSameBytes(benchmark::State& state) {
    const std::string url = server().Url("/packets");
    const std::string text = HttpPacketServer::BuildBody(outgoing(), std::string("extra"));
    // Base64 can contain +, / and =, which a form body has to percent-encode. The result belongs
    // to libcurl, so it is copied into `body` and released with curl_free.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    const std::string body = escaped;
    curl_free(escaped);
    CURL* easy = curl_easy_init();
    std::string answer;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // libcurl keeps this pointer without copying the data, so `body` must stay alive and unchanged
    // until the last transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    for (auto _ : state) {
        // Without this the answers of all iterations would pile up in one string; clearing
        // typically keeps the capacity for the next one.
        answer.clear();
        curl_easy_perform(easy);
        benchmark::DoNotOptimize(answer.data());
    }
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_CurlPostSameBytes)->Iterations(300)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
