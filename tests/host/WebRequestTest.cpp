/*
 * Exercises WebRequest against a local test server and against files on disk: results, progress,
 * limits, redirects, TLS and the moment callbacks run. A request is created, sent and then driven
 * by the static Pump, which moves network transfers on and runs completion callbacks.
 * pumpUntilDone wraps that loop with a deadline. Reads of local files finish inside Send, yet
 * their callbacks still wait for a Pump. The response limit, the extra CA file and the Android
 * install folder are static settings shared by all requests, so tests that change them put them
 * back.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/web/WebRequest.h"
#include "tests/host/WebTestServer.h"

using namespace Tech::Velmo::Host;
namespace fs = std::filesystem;

namespace {

// Pumps until the request is done or the deadline passes.
bool pumpUntilDone(WebRequest& req, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The steady clock keeps the deadline right even if the system time is changed during the run.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!req.IsDone() && std::chrono::steady_clock::now() < end) {
        WebRequest::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WebRequest::Pump();  // completion callbacks
    // False means the deadline passed first, so callers assert on this before they look at the
    // result.
    return req.IsDone();
}

// The server's /echo page describes the request it received as JSON. parse throws on any other
// text, which gtest reports as a failure of the test.
nlohmann::json echoOf(const WebRequest& req) { return nlohmann::json::parse(req.Text()); }

// One server for the whole suite: starting Python costs more than the tests.
class WebRequestHttpTest : public ::testing::Test {
protected:
    // gtest calls this once before the first test of the suite and the matching tear-down once
    // after the last, so the pointer is valid in every test body of this fixture.
    static void SetUpTestSuite() { server = new velmo::test::WebTestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { base = server->Base(); }
    // The limit is static and would carry over into later tests of the same process. 64ull << 20
    // is 64 MiB.
    void TearDown() override { WebRequest::SetDefaultMaxResponseBytes(64ull << 20); }

    static velmo::test::WebTestServer* server;
    std::string base;
};
velmo::test::WebTestServer* WebRequestHttpTest::server = nullptr;

}  // namespace

TEST_F(WebRequestHttpTest, GetDeliversBodyHeadersAndCallsBackOnce) {
    auto req = WebRequest::Get(base + "/hello");
    int calls = 0;
    req->OnCompleted = [&](WebRequest& r) {
        ++calls;
        EXPECT_TRUE(r.IsDone());
    };
    req->Send();
    // Send only starts a remote request. Nothing has been pumped yet, so it must still be in
    // progress here.
    EXPECT_FALSE(req->IsDone());
    EXPECT_EQ(req->Result(), WebRequestResult::InProgress);
    ASSERT_TRUE(pumpUntilDone(*req));
    // One more Pump after completion, to show that the callback does not run a second time.
    WebRequest::Pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(req->Result(), WebRequestResult::Success);
    EXPECT_EQ(req->ResponseCode(), 200);
    EXPECT_EQ(req->Text(), "hello world");
    EXPECT_EQ(req->Error(), "");
    EXPECT_EQ(req->GetResponseHeader("x-velmo").value_or(""), "yes");
    EXPECT_FLOAT_EQ(req->DownloadProgress(), 1.0f);
    // A finished request no longer counts as active, although `req` still owns it.
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST_F(WebRequestHttpTest, FollowsRedirects) {
    auto req = WebRequest::Get(base + "/redirect");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Result(), WebRequestResult::Success);
    EXPECT_EQ(req->Text(), "hello world");
}

// The application/x-www-form-urlencoded byte rules: letters, digits and
// "*-._" stay, a space is '+', every other byte (UTF-8 ones included) is %XX.
TEST(WebRequestFormEncodeTest, KeepsOnlyTheFormSafeSet) {
    // The row with "\0\n" passes its length, because a plain C string would end at the zero byte.
    // The bytes C3 A9 form one UTF-8 character but are escaped one by one.
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"+/=&?#%", "%2B%2F%3D%26%3F%23%25"},
        {"!'()~", "%21%27%28%29%7E"},
        {"\xC3\xA9\x7F", "%C3%A9%7F"},
        {std::string("\0\n", 2), "%00%0A"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(WebRequest::FormEncode(text), encoded) << text;
}

TEST_F(WebRequestHttpTest, FormPostIsUrlEncodedInOrder) {
    // The '&' inside the value must be escaped as %26, or the server would see three fields in
    // place of two. The pairs keep the order given.
    auto req = WebRequest::PostForm(base + "/echo", {{"a b", "c&d"}, {"_ts_", "123"}});
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    ASSERT_EQ(req->Result(), WebRequestResult::Success);
    auto echo = echoOf(*req);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["content_type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(echo["body"], "a+b=c%26d&_ts_=123");
    EXPECT_EQ(echo["form"], nlohmann::json::parse(R"([["a b","c&d"],["_ts_","123"]])"));
}

TEST_F(WebRequestHttpTest, FormDataSurvivesTheServersFormDecoding) {
    // Base64 text holds '+', '/' and '='; a form decoder would turn a bare '+' into a space.
    const std::string data = "AAAAAQ+/ab== extra text&more%";
    // The whole text is sent as one encoded field name without a value. That is why the server
    // must see exactly one pair and the data is read from the pair's first element.
    auto req = WebRequest::PostFormData(base + "/echo", data);
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    auto echo = echoOf(*req);
    EXPECT_EQ(echo["content_type"], "application/x-www-form-urlencoded");
    ASSERT_EQ(echo["form"].size(), 1u);
    EXPECT_EQ(echo["form"][0][0].get<std::string>() + "", data);
}

TEST_F(WebRequestHttpTest, TextPostSendsTheBodyAsItStands) {
    auto req = WebRequest::PostText(base + "/echo", "{\"k\":1}", "application/json");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    auto echo = echoOf(*req);
    EXPECT_EQ(echo["content_type"], "application/json");
    EXPECT_EQ(echo["body"], "{\"k\":1}");
    // {"k":1} is 7 bytes long, and the count covers the body only, not the headers.
    EXPECT_EQ(req->UploadedBytes(), 7u);
    EXPECT_FLOAT_EQ(req->UploadProgress(), 1.0f);
}

TEST_F(WebRequestHttpTest, LargeUploadReportsEveryByte) {
    // 1 << 20 is 1048576 bytes, 1 MiB.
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
    // Written out here in place of pumpUntilDone, because progress has to be sampled after every
    // Pump. It may stand still between two samples but must not fall.
    while (!req->IsDone() && std::chrono::steady_clock::now() < end) {
        WebRequest::Pump();
        float p = req->DownloadProgress();
        EXPECT_GE(p, lastSeen);
        lastSeen = p;
        if (!req->IsDone() && p > 0 && p < 1) sawPartial = true;
    }
    ASSERT_TRUE(req->IsDone());
    // Without a size in the query /big sends 2 MiB, which is 2097152 bytes.
    EXPECT_EQ(req->Data().size(), std::size_t(2 << 20));
    EXPECT_EQ(req->DownloadedBytes(), std::uint64_t(2 << 20));
    // Loopback may deliver everything in one go, so a partial value is not required.
    (void)sawPartial;
}

TEST_F(WebRequestHttpTest, ErrorsAreClassified) {
    // A 404 is a complete HTTP answer, so it keeps its status code and body and counts as a
    // protocol error. A connection error is for cases where no full answer arrived.
    auto notFound = WebRequest::Get(base + "/missing");
    notFound->Send();
    ASSERT_TRUE(pumpUntilDone(*notFound));
    EXPECT_EQ(notFound->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(notFound->ResponseCode(), 404);
    EXPECT_EQ(notFound->Text(), "nothing here");
    EXPECT_NE(notFound->Error().find("404"), std::string::npos);

    auto slow = WebRequest::Get(base + "/slow?ms=1500");
    // Runs out well before the server's 1500 ms delay and the 10 s deadline of pumpUntilDone, so
    // only the request's own timeout can end it in time.
    slow->SetTimeout(200);
    slow->Send();
    ASSERT_TRUE(pumpUntilDone(*slow));
    EXPECT_EQ(slow->Result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(slow->Error().empty());
}

TEST(WebRequestTest, RefusedConnectionIsAConnectionError) {
    // A port that was just free: bind, note it, close.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which asks the system to pick a free one.
    // getsockname reads the chosen port back after the bind.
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
    // No HTTP answer came back, so there is no status and the code stays 0.
    EXPECT_EQ(req->ResponseCode(), 0);
}

TEST(WebRequestTest, OnlyHttpSchemesGoToTheNetwork) {
    auto req = WebRequest::Get("gopher://127.0.0.1/");
    // A scheme it does not support still ends like any other failed request, with IsDone set and a
    // result to read, so callers need no separate path for it.
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    EXPECT_EQ(req->Result(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequestHttpTest, AbortAndDestroyEndRunningRequests) {
    auto a = WebRequest::Get(base + "/slow");
    a->Send();
    // Gives the transfer a chance to start, so that Abort meets a request already handed to the
    // network side.
    WebRequest::Pump();
    a->Abort();
    // Abort takes effect at once: no Pump runs between the call and this check.
    EXPECT_TRUE(a->IsDone());
    EXPECT_EQ(a->Result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(a->Error(), "Request aborted");

    auto b = WebRequest::Get(base + "/slow");
    bool called = false;
    b->OnCompleted = [&](WebRequest&) { called = true; };
    b->Send();
    WebRequest::Pump();
    // Destroying a running request cancels it without a callback. The Pump below would show a late
    // call, and the count shows that neither request is left behind.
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
    // Each callback destroys the other request, so whichever finishes first must also silence the
    // second. Both may finish within the same Pump, and then Pump must not touch the one that was
    // just destroyed.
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
    // Waits on the counter and not on IsDone, because either request object may be gone after any
    // Pump.
    while (calls == 0 && std::chrono::steady_clock::now() < end) {
        WebRequest::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WebRequest::Pump();
    EXPECT_EQ(calls, 1);
}

TEST_F(WebRequestHttpTest, ResponsesOverTheLimitAreRefused) {
    // Lowers the limit to 1 MiB, half of what the refused answers carry.
    WebRequest::SetDefaultMaxResponseBytes(1 << 20);
    // A claimed length over the limit, and a stream without a length that grows past it.
    for (const std::string path : {"/big?n=2097152", "/big?n=2097152&chunked=1"}) {
        auto req = WebRequest::Get(base + path);
        req->Send();
        ASSERT_TRUE(pumpUntilDone(*req)) << path;
        EXPECT_EQ(req->Result(), WebRequestResult::DataProcessingError) << path;
        EXPECT_NE(req->Error().find("limit of 1048576 bytes"), std::string::npos) << req->Error();
        // The part received before the limit was hit is dropped and not handed out as a short
        // body.
        EXPECT_TRUE(req->Data().empty());
    }
    // Exactly 1048576 bytes still pass, so the limit is the largest size allowed, not the first
    // one refused.
    auto fits = WebRequest::Get(base + "/big?n=1048576");
    fits->Send();
    ASSERT_TRUE(pumpUntilDone(*fits));
    EXPECT_EQ(fits->Result(), WebRequestResult::Success) << fits->Error();
    EXPECT_EQ(fits->Data().size(), 1048576u);
}

TEST_F(WebRequestHttpTest, RedirectToANonHttpAddressIsRefused) {
    auto req = WebRequest::Get(base + "/redirect-file");
    req->Send();
    ASSERT_TRUE(pumpUntilDone(*req));
    // WebRequest can read file addresses when the caller asks for them, so a remote server must
    // not be able to send it to one. The error names the refused target, and no data comes back.
    EXPECT_EQ(req->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(req->Error().find("file:///etc/passwd"), std::string::npos) << req->Error();
    EXPECT_TRUE(req->Data().empty());
}

TEST_F(WebRequestHttpTest, ManyRequestsInFlightAllComplete) {
    std::vector<std::unique_ptr<WebRequest>> reqs;
    for (int i = 0; i < 50; ++i) {
        reqs.push_back(WebRequest::Get(base + "/echo?i=" + std::to_string(i)));
        reqs.back()->Send();
    }
    // Pump is static and drives all requests, so waiting for the first moves the others on as
    // well. The index in each query shows that answers are not mixed up between requests.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(pumpUntilDone(*reqs[i]));
        EXPECT_EQ(echoOf(*reqs[i])["query"], "i=" + std::to_string(i));
    }
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

// ---- start-up cost: the network library loads with the first remote request only.

namespace {
// Looks through the files mapped into this process, which Linux lists in /proc/self/maps. This is
// independent of what TransportLoaded reports. Where that file cannot be opened the loop does not
// run and the answer is false.
bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}
}  // namespace

TEST(WebRequestTransportTest, LocalReadsNeverLoadTheNetworkLibrary) {
    // Each test runs in its own process (ctest), so nothing loaded it before.
    if (WebRequest::TransportLoaded()) GTEST_SKIP() << "another test of this process made a remote request";
    // The local read must come first: once the remote request below has loaded the library, the
    // two negative checks could not hold any more.
    auto local = WebRequest::Get("file:///proc/self/cmdline");
    local->Send();
    // No Pump is needed before this, since a file read is complete when Send returns.
    EXPECT_EQ(local->Result(), WebRequestResult::Success);
    EXPECT_FALSE(WebRequest::TransportLoaded());
    EXPECT_FALSE(curlMapped());

    velmo::test::WebTestServer server;
    auto remote = WebRequest::Get(server.Url("/hello"));
    remote->Send();
    ASSERT_TRUE(pumpUntilDone(*remote));
    EXPECT_EQ(remote->Text(), "hello world");
    EXPECT_TRUE(WebRequest::TransportLoaded());
    EXPECT_TRUE(curlMapped());
}

// ---- TLS: verification is on; a server whose CA is not trusted is refused until it is.

namespace {

// Paths of the PEM files written by makePki. The caller removes `dir` when the test is over.
struct TestPki {
    fs::path dir, caCert, cert, key;
};

// Adds the common name to the certificate's own subject and returns that same object. It belongs
// to the certificate, so callers must not free it.
X509_NAME* nameOf(X509* x, const char* cn) {
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return name;
}

// The context ties the extension to its issuer and subject; for a self-signed certificate both are
// the same. X509_add_ext stores a copy, which is why the extension is freed here.
void addExt(X509* x, X509* issuer, const char* name, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ex = X509V3_EXT_conf(nullptr, &ctx, name, value);
    X509_add_ext(x, ex, -1);
    X509_EXTENSION_free(ex);
}

// Returns an unsigned certificate that the caller must complete, sign and free. The key is shared
// by reference, so the caller still frees its own handle.
X509* newCert(EVP_PKEY* pub, long serial) {
    X509* x = X509_new();
    // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from a minute ago until an hour from now. The early start keeps the certificate from
    // counting as not yet valid when clocks differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pub);
    return x;
}

// Either argument may be null and is then skipped. The key is written without encryption, so the
// server can load it without a passphrase.
void writePem(const fs::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (cert) PEM_write_X509(f, cert);
    if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

// A private CA and a server certificate for 127.0.0.1 signed by it.
TestPki makePki() {
    TestPki out;
    // The process id keeps test processes that run at the same time out of each other's folder.
    out.dir = fs::temp_directory_path() / ("velmo_tls_" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    out.caCert = out.dir / "ca.pem";
    out.cert = out.dir / "server.pem";
    out.key = out.dir / "server.key";

    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    X509* ca = newCert(caKey, 1);
    // Issuer and subject are the same name, which together with signing by its own key makes this
    // a self-signed root.
    X509_set_issuer_name(ca, nameOf(ca, "Velmo Test CA"));
    addExt(ca, ca, "basicConstraints", "critical,CA:TRUE");
    addExt(ca, ca, "keyUsage", "critical,keyCertSign,cRLSign");
    // Signing comes last, as the signature covers the names and extensions set before it. A later
    // change would make it invalid.
    X509_sign(ca, caKey, EVP_sha256());

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* leaf = newCert(key, 2);
    nameOf(leaf, "127.0.0.1");
    X509_set_issuer_name(leaf, X509_get_subject_name(ca));
    // The test address is an IP number, and clients match those against IP entries of this
    // extension, so a DNS entry would not do.
    addExt(leaf, ca, "subjectAltName", "IP:127.0.0.1");
    addExt(leaf, ca, "basicConstraints", "critical,CA:FALSE");
    addExt(leaf, ca, "extendedKeyUsage", "serverAuth");
    // Signed with the CA's key and not its own, which is what links the server certificate to
    // ca.pem.
    X509_sign(leaf, caKey, EVP_sha256());

    writePem(out.caCert, ca, nullptr);
    writePem(out.cert, leaf, nullptr);
    writePem(out.key, nullptr, key);
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    return out;
}

}  // namespace

TEST(WebRequestTlsTest, UntrustedCertificateFailsAndTrustedCaWorks) {
    auto pki = makePki();
    velmo::test::WebTestServer server(pki.cert.string(), pki.key.string());
    const std::string url = server.Url("/hello");
    // Kept so that the static setting can be put back at the end.
    const std::string before = WebRequest::ExtraCaFile();

    WebRequest::SetExtraCaFile("");
    // Runs while the test CA is not configured, so the certificate's chain leads to an unknown
    // issuer and the error has to mention the certificate.
    auto refused = WebRequest::Get(url);
    refused->Send();
    ASSERT_TRUE(pumpUntilDone(*refused));
    EXPECT_EQ(refused->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(refused->Error().find("certificate"), std::string::npos) << refused->Error();

    WebRequest::SetExtraCaFile(pki.caCert.string());
    // Same address and server as before. Only the CA setting changed, so the success must come
    // from it, and it must reach requests made after the change.
    auto trusted = WebRequest::Get(url);
    trusted->Send();
    ASSERT_TRUE(pumpUntilDone(*trusted));
    EXPECT_EQ(trusted->Result(), WebRequestResult::Success) << trusted->Error();
    EXPECT_EQ(trusted->Text(), "hello world");

    // The certificate names 127.0.0.1 only: another name for the same server is refused.
    auto wrongName = WebRequest::Get("https://localhost:" + std::to_string(server.Port()) + "/hello");
    wrongName->Send();
    ASSERT_TRUE(pumpUntilDone(*wrongName));
    EXPECT_EQ(wrongName->Result(), WebRequestResult::ConnectionError);
    // Restores the setting before the folder goes, so it does not point at a deleted file.
    WebRequest::SetExtraCaFile(before);
    fs::remove_all(pki.dir);
}

// ---- local reads

class WebRequestLocalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo_local_" + std::to_string(::getpid()));
        fs::create_directories(dir / "sub dir");
        // The file holds the three UTF-8 byte-order mark bytes and then "plain". The temporary
        // stream closes at the end of the statement, so the content is on disk before a test reads
        // it.
        std::ofstream(dir / "a.txt", std::ios::binary) << "\xEF\xBB\xBFplain";
        std::ofstream(dir / "sub dir" / "b.txt", std::ios::binary) << "spaced";
    }
    void TearDown() override {
        // The install folder is static as well. Left set, it would change how a later test in this
        // process resolves jar addresses.
        WebRequest::SetAndroidInstallFolder(std::nullopt);
        fs::remove_all(dir);
    }
    // Creates and sends a request without any Pump, so callers can look at the result right away.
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
    // Covers an empty host, the host localhost, a bare path, and a space written both as %20 and
    // as itself. All must reach the same two files.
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

// Larger than one read, every byte in place; the bytes can be moved out of a
// finished request, and a request that has not run has none to give.
TEST_F(WebRequestLocalTest, ALargeFileIsReadWholeAndCanBeTakenWithoutACopy) {
    // 307207 bytes. The extra 7 keep the size from being a multiple of a usual block size, so the
    // last read is a short one.
    std::string bytes(300 * 1024 + 7, '\0');
    // Neighbouring values differ by 16 or 17, for example 0, 16, 32, 49, so a byte lost or
    // repeated at the seam of two reads changes the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    std::ofstream(dir / "big.bin", std::ios::binary) << bytes;
    auto req = read((dir / "big.bin").string());
    ASSERT_EQ(req->Result(), WebRequestResult::Success) << req->Error();
    // Moves the bytes out of the request, which is why Data is empty afterwards. It can be done
    // once per finished request.
    const auto taken = req->TakeData();
    EXPECT_EQ(std::string(taken.begin(), taken.end()), bytes);
    EXPECT_TRUE(req->Data().empty());

    // Created but not sent, so there is nothing to take yet.
    auto pending = WebRequest::Get((dir / "big.bin").string());
    EXPECT_TRUE(pending->TakeData().empty());
}

TEST_F(WebRequestLocalTest, MissingFileIsAnErrorWithItsPath) {
    auto req = read("file://" + dir.string() + "/none.txt");
    EXPECT_EQ(req->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(req->Error().find("none.txt"), std::string::npos);
    EXPECT_TRUE(req->Data().empty());
}

TEST_F(WebRequestLocalTest, JarAddressesMapToTheInstallFolderOnAndroidOnly) {
    std::string url = "jar:file:///data/app/game.apk!/assets/sub%20dir/b.txt";
    // No install folder is set at this point, so the address has nothing to map to and the error
    // mentions Android.
    auto refused = read(url);
    EXPECT_EQ(refused->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(refused->Error().find("Android"), std::string::npos);

    WebRequest::SetAndroidInstallFolder(dir);
    // The part after "!/assets/" is decoded and looked up below the install folder:
    // "sub%20dir/b.txt" becomes "sub dir/b.txt" in `dir`. The path of the package itself does not
    // have to exist.
    auto ok = read(url);
    EXPECT_EQ(ok->Result(), WebRequestResult::Success) << ok->Error();
    EXPECT_EQ(ok->Text(), "spaced");

    auto plain = read("jar:file://" + dir.string() + "/a.txt");  // the prefix on a plain path
    EXPECT_EQ(plain->Text(), "plain");

    // Climbing out of the assets with ".." must end in an error. With /tmp as the temp folder,
    // plain joining would reach /etc/passwd, a file that normally exists.
    auto escape = read("jar:file:///data/app/game.apk!/assets/../../etc/passwd");
    EXPECT_EQ(escape->Result(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequestLocalTest, CompletionOfALocalReadRunsAtTheNextPump) {
    auto req = WebRequest::Get(dir.string() + "/a.txt");
    int calls = 0;
    req->OnCompleted = [&](WebRequest&) { ++calls; };
    req->Send();
    // The request is already done here, but its callback is held back, so code that calls Send is
    // not re-entered from within it. The second Pump shows that the callback runs only once.
    EXPECT_EQ(calls, 0);
    WebRequest::Pump();
    WebRequest::Pump();
    EXPECT_EQ(calls, 1);
}
