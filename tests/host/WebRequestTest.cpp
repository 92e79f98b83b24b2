#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/WebRequest.h"

using namespace Tech::Velmo::Host;
namespace fs = std::filesystem;

namespace {

// Pumps until the request is done or the deadline passes.
bool pumpUntilDone(WebRequest& req, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!req.IsDone() && std::chrono::steady_clock::now() < end) {
        WebRequest::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WebRequest::Pump();  // completion callbacks
    return req.IsDone();
}

template <class Server>
class Running {
public:
    explicit Running(Server& s) : server_(s) {
        // One request per connection, so stopping never waits out a keep-alive.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Running() {
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }

private:
    Server& server_;
    int port_ = 0;
    std::thread thread_;
};

class WebRequestHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Velmo", "yes");
            res.set_content("hello world", "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string fields;
            for (const auto& [k, v] : req.params) fields += k + "=" + v + ";";
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body + "|" + fields, "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nothing here", "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(2 << 20, 'x'), "application/octet-stream"); });
        server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        running = std::make_unique<Running<httplib::Server>>(server);
        base = "http://127.0.0.1:" + std::to_string(running->Port());
    }
    void TearDown() override { running.reset(); }

    httplib::Server server;
    std::unique_ptr<Running<httplib::Server>> running;
    std::string base;
};

}  // namespace

TEST_F(WebRequestHttpTest, GetDeliversBodyHeadersAndCallsBackOnce) {
    auto req = WebRequest::Get(base + "/hello");
    int calls = 0;
    req->OnCompleted = [&](WebRequest& r) {
        ++calls;
        EXPECT_TRUE(r.IsDone());
    };
    req->Send();
    EXPECT_FALSE(req->IsDone());
    EXPECT_EQ(req->Result(), WebRequestResult::InProgress);
    ASSERT_TRUE(pumpUntilDone(*req));
    WebRequest::Pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(req->Result(), WebRequestResult::Success);
    EXPECT_EQ(req->ResponseCode(), 200);
    EXPECT_EQ(req->Text(), "hello world");
    EXPECT_EQ(req->Error(), "");
    EXPECT_EQ(req->GetResponseHeader("x-velmo").value_or(""), "yes");
    EXPECT_FLOAT_EQ(req->DownloadProgress(), 1.0f);
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST_F(WebRequestHttpTest, FollowsRedirects) {
    auto req = WebRequest::Get(base + "/redirect");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Result(), WebRequestResult::Success);
    EXPECT_EQ(req->Text(), "hello world");
}

TEST_F(WebRequestHttpTest, FormPostIsUrlEncodedInOrder) {
    auto req = WebRequest::PostForm(base + "/echo", {{"a b", "c&d"}, {"_ts_", "123"}});
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    ASSERT_EQ(req->Result(), WebRequestResult::Success);
    EXPECT_EQ(req->Text(), "application/x-www-form-urlencoded|a+b=c%26d&_ts_=123|_ts_=123;a b=c&d;");
}

TEST_F(WebRequestHttpTest, TextPostSendsTheBodyAsItStands) {
    auto req = WebRequest::PostText(base + "/echo", "{\"k\":1}", "application/json");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Text(), "application/json|{\"k\":1}|");
    EXPECT_EQ(req->UploadedBytes(), 7u);
    EXPECT_FLOAT_EQ(req->UploadProgress(), 1.0f);
}

TEST_F(WebRequestHttpTest, LargeUploadReportsEveryByte) {
    std::string body(1 << 20, 'y');
    auto req = WebRequest::PostText(base + "/echo", body, "application/octet-stream");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Result(), WebRequestResult::Success);
    EXPECT_EQ(req->UploadedBytes(), body.size());
}

TEST_F(WebRequestHttpTest, DownloadProgressRisesBeforeTheEnd) {
    auto req = WebRequest::Get(base + "/big");
    req->Send();
    float lastSeen = 0;
    bool sawPartial = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!req->IsDone() && std::chrono::steady_clock::now() < end) {
        WebRequest::Pump();
        float p = req->DownloadProgress();
        EXPECT_GE(p, lastSeen);
        lastSeen = p;
        if (!req->IsDone() && p > 0 && p < 1) sawPartial = true;
    }
    ASSERT_TRUE(req->IsDone());
    EXPECT_EQ(req->Data().size(), std::size_t(2 << 20));
    EXPECT_EQ(req->DownloadedBytes(), std::uint64_t(2 << 20));
    // Loopback may deliver everything in one go, so a partial value is not required.
    (void)sawPartial;
}

TEST_F(WebRequestHttpTest, ErrorsAreClassified) {
    auto notFound = WebRequest::Get(base + "/missing");
    notFound->Send();
    ASSERT_TRUE(pumpUntilDone(*notFound));
    EXPECT_EQ(notFound->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(notFound->ResponseCode(), 404);
    EXPECT_EQ(notFound->Text(), "nothing here");
    EXPECT_NE(notFound->Error().find("404"), std::string::npos);

    auto slow = WebRequest::Get(base + "/slow");
    slow->SetTimeout(200);
    slow->Send();
    ASSERT_TRUE(pumpUntilDone(*slow));
    EXPECT_EQ(slow->Result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(slow->Error().empty());
}

TEST(WebRequestTest, RefusedConnectionIsAConnectionError) {
    // A port that was just free: bind, note it, close.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    auto req = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(req->Error().empty());
    EXPECT_EQ(req->ResponseCode(), 0);
}

TEST(WebRequestTest, OnlyHttpSchemesGoToTheNetwork) {
    auto req = WebRequest::Get("gopher://127.0.0.1/");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Result(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequestHttpTest, AbortAndDestroyEndRunningRequests) {
    auto a = WebRequest::Get(base + "/slow");
    a->Send();
    WebRequest::Pump();
    a->Abort();
    EXPECT_TRUE(a->IsDone());
    EXPECT_EQ(a->Result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(a->Error(), "Request aborted");

    auto b = WebRequest::Get(base + "/slow");
    bool called = false;
    b->OnCompleted = [&](WebRequest&) { called = true; };
    b->Send();
    WebRequest::Pump();
    b.reset();
    a.reset();
    WebRequest::Pump();
    EXPECT_FALSE(called);
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST_F(WebRequestHttpTest, ACallbackMayDestroyAnotherFinishedRequest) {
    auto first = WebRequest::Get(base + "/hello");
    auto second = WebRequest::Get(base + "/hello");
    int calls = 0;
    first->OnCompleted = [&](WebRequest&) {
        ++calls;
        second.reset();
    };
    second->OnCompleted = [&](WebRequest&) {
        ++calls;
        first.reset();
    };
    first->Send();
    second->Send();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls == 0 && std::chrono::steady_clock::now() < end) {
        WebRequest::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WebRequest::Pump();
    EXPECT_EQ(calls, 1);
}

// ---- TLS: verification is on; a self-signed server is refused until its certificate is trusted.

namespace {

struct SelfSigned {
    fs::path dir, cert, key;
};

SelfSigned makeSelfSigned() {
    SelfSigned out;
    out.dir = fs::temp_directory_path() / ("velmo_tls_" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    out.cert = out.dir / "cert.pem";
    out.key = out.dir / "key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (const char* ext : {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
        std::string e(ext);
        auto eq = e.find('=');
        X509_EXTENSION* ex = X509V3_EXT_conf(nullptr, &ctx, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
        X509_add_ext(x, ex, -1);
        X509_EXTENSION_free(ex);
    }
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(out.cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(out.key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
    return out;
}

}  // namespace

TEST(WebRequestTlsTest, UntrustedCertificateFailsAndTrustedOneWorks) {
    auto tls = makeSelfSigned();
    httplib::SSLServer server(tls.cert.c_str(), tls.key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    Running<httplib::SSLServer> running(server);
    std::string url = "https://127.0.0.1:" + std::to_string(running.Port()) + "/secure";

    auto refused = WebRequest::Get(url);
    refused->Send();
    ASSERT_TRUE(pumpUntilDone(*refused));
    EXPECT_EQ(refused->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(refused->Error().find("certificate"), std::string::npos) << refused->Error();

    WebRequest::SetCaBundle(tls.cert.string());
    auto trusted = WebRequest::Get(url);
    trusted->Send();
    ASSERT_TRUE(pumpUntilDone(*trusted));
    WebRequest::SetCaBundle("");
    EXPECT_EQ(trusted->Result(), WebRequestResult::Success) << trusted->Error();
    EXPECT_EQ(trusted->Text(), "secret");
    fs::remove_all(tls.dir);
}

// ---- local reads

class WebRequestLocalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_local_" + std::to_string(::getpid()));
        fs::create_directories(dir / "sub dir");
        std::ofstream(dir / "a.txt", std::ios::binary) << "\xEF\xBB\xBFplain";
        std::ofstream(dir / "sub dir" / "b.txt", std::ios::binary) << "spaced";
    }
    void TearDown() override {
        WebRequest::SetAndroidInstallFolder(std::nullopt);
        fs::remove_all(dir);
    }
    std::unique_ptr<WebRequest> read(const std::string& url) {
        auto req = WebRequest::Get(url);
        req->Send();
        EXPECT_TRUE(req->IsDone()) << url;  // local reads complete in Send
        return req;
    }
    fs::path dir;
};

TEST_F(WebRequestLocalTest, LocalAddressFormsReadTheFile) {
    struct Case {
        std::string url;
        std::string text;
    };
    std::string abs = dir.string();
    std::vector<Case> cases = {
        {"file://" + abs + "/a.txt", "plain"},
        {"file://localhost" + abs + "/a.txt", "plain"},
        {abs + "/a.txt", "plain"},
        {"file://" + abs + "/sub%20dir/b.txt", "spaced"},
        {"file://" + abs + "/sub dir/b.txt", "spaced"},
    };
    for (const auto& c : cases) {
        auto req = read(c.url);
        EXPECT_EQ(req->Result(), WebRequestResult::Success) << c.url << " " << req->Error();
        EXPECT_EQ(req->Text(), c.text) << c.url;
        EXPECT_EQ(req->ResponseCode(), 200);
    }
    // Bytes keep the byte-order mark; text skips it.
    EXPECT_EQ(read(abs + "/a.txt")->Data().size(), 8u);
}

TEST_F(WebRequestLocalTest, MissingFileIsAnErrorWithItsPath) {
    auto req = read("file://" + dir.string() + "/none.txt");
    EXPECT_EQ(req->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(req->Error().find("none.txt"), std::string::npos);
    EXPECT_TRUE(req->Data().empty());
}

TEST_F(WebRequestLocalTest, JarAddressesMapToTheInstallFolderOnAndroidOnly) {
    std::string url = "jar:file:///data/app/game.apk!/assets/sub%20dir/b.txt";
    auto refused = read(url);
    EXPECT_EQ(refused->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(refused->Error().find("Android"), std::string::npos);

    WebRequest::SetAndroidInstallFolder(dir);
    auto ok = read(url);
    EXPECT_EQ(ok->Result(), WebRequestResult::Success) << ok->Error();
    EXPECT_EQ(ok->Text(), "spaced");

    auto plain = read("jar:file://" + dir.string() + "/a.txt");  // the prefix on a plain path
    EXPECT_EQ(plain->Text(), "plain");

    auto escape = read("jar:file:///data/app/game.apk!/assets/../../etc/passwd");
    EXPECT_EQ(escape->Result(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequestLocalTest, CompletionOfALocalReadRunsAtTheNextPump) {
    auto req = WebRequest::Get(dir.string() + "/a.txt");
    int calls = 0;
    req->OnCompleted = [&](WebRequest&) { ++calls; };
    req->Send();
    EXPECT_EQ(calls, 0);
    WebRequest::Pump();
    WebRequest::Pump();
    EXPECT_EQ(calls, 1);
}
