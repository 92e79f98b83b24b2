/*
 * Computes MD5 and SHA-256 with libcrypto's EVP functions, reached through a shared table that is
 * loaded on demand. The constructor creates and starts a context, updates feed it in order, and
 * FinalHex closes the calculation, after which the object takes no more data. An EVP step that
 * does not return 1 becomes a std::runtime_error naming the digest.
 */
#include "velmo_lite/Utils/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "support/Hex.h"
#include "support/LazyLibrary.h"

namespace Tech::Velmo::Utils {

namespace {

struct Crypto {
    Support::LazyLibrary library{VELMO_LIBCRYPTO_SONAME};
    VELMO_LAZY_FUNCTION(EVP_MD_CTX_new);
    VELMO_LAZY_FUNCTION(EVP_MD_CTX_free);
    VELMO_LAZY_FUNCTION(EVP_md5);
    VELMO_LAZY_FUNCTION(EVP_sha256);
    VELMO_LAZY_FUNCTION(EVP_DigestInit_ex);
    VELMO_LAZY_FUNCTION(EVP_DigestUpdate);
    VELMO_LAZY_FUNCTION(EVP_DigestFinal_ex);
};

const char* nameOf(Digest::Kind kind) { return kind == Digest::Kind::Md5 ? "MD5" : "SHA-256"; }

}  // namespace

// Holds the table by reference, so the table must outlive every digest; the context is owned here
// and freed with the state.
struct Digest::State {
    const Crypto& crypto;
    EVP_MD_CTX* ctx;
    const char* name;
    ~State() { crypto.EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Kind kind) {
    const Crypto& crypto = Support::LoadOnce<Crypto>();
    EVP_MD_CTX* ctx = crypto.EVP_MD_CTX_new();
    if (!ctx) throw std::runtime_error(std::string(nameOf(kind)) + " is not available");
    // Handed to state_ before the start below, so that the context is freed if that throws.
    state_.reset(new State{crypto, ctx, nameOf(kind)});
    const EVP_MD* md = kind == Kind::Md5 ? crypto.EVP_md5() : crypto.EVP_sha256();
    if (crypto.EVP_DigestInit_ex(ctx, md, nullptr) != 1)
        throw std::runtime_error(std::string(state_->name) + " is not available");
}

Digest::~Digest() = default;

void Digest::Update(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    if (state_->crypto.EVP_DigestUpdate(state_->ctx, data.data(), data.size()) != 1)
        throw std::runtime_error(std::string(state_->name) + " failed");
}

bool Digest::UpdateFrom(std::istream& in, const std::function<void(std::span<const std::uint8_t>)>& tap) {
    // Streamed, so a large bundle costs one buffer of memory.
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets failbit, yet its bytes count, so gcount decides
        // rather than the stream's state.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                                  static_cast<std::size_t>(got));
        Update(piece);
        if (tap) tap(piece);
    }
    // Reaching the end also sets failbit; only badbit marks a real read error.
    return !in.bad();
}

std::string Digest::FinalHex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (state_->crypto.EVP_DigestFinal_ex(state_->ctx, out, &len) != 1)
        throw std::runtime_error(std::string(state_->name) + " failed");
    return Support::ToHex(std::span<const std::uint8_t>(out, len));
}

std::string Digest::HexOf(Kind kind, std::span<const std::uint8_t> data) {
    Digest digest(kind);
    digest.Update(data);
    return digest.FinalHex();
}

}  // namespace Tech::Velmo::Utils
