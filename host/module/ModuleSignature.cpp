/*
 * Makes and checks raw Ed25519 signatures by calling libcrypto through one table of functions that
 * is loaded on first use. Smart pointers whose deleters use the same table own the OpenSSL
 * objects, so early returns and exceptions free them. Key generation and signing report failure by
 * throwing, while verification returns false with a reason. A trusted check first fetches the key,
 * where an override held under a mutex wins over the hex text compiled in, and then runs the
 * ordinary verification with it.
 */
#include "host/module/ModuleSignature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "support/Hex.h"
#include "support/LazyLibrary.h"

#ifndef VELMO_MODULE_PUBLIC_KEY
#define VELMO_MODULE_PUBLIC_KEY ""
#endif

namespace Tech::Velmo::Host {

namespace {

// libcrypto loads on the first signature made or checked.
struct Crypto {
    // Members are initialised in declaration order, so the library stays ahead of the functions
    // declared after it.
    Support::LazyLibrary library{VELMO_LIBCRYPTO_SONAME};
    VELMO_LAZY_FUNCTION(ERR_get_error);
    VELMO_LAZY_FUNCTION(ERR_clear_error);
    VELMO_LAZY_FUNCTION(ERR_error_string_n);
    VELMO_LAZY_FUNCTION(EVP_MD_CTX_new);
    VELMO_LAZY_FUNCTION(EVP_MD_CTX_free);
    VELMO_LAZY_FUNCTION(EVP_PKEY_free);
    VELMO_LAZY_FUNCTION(EVP_PKEY_CTX_new_id);
    VELMO_LAZY_FUNCTION(EVP_PKEY_CTX_free);
    VELMO_LAZY_FUNCTION(EVP_PKEY_keygen_init);
    VELMO_LAZY_FUNCTION(EVP_PKEY_keygen);
    VELMO_LAZY_FUNCTION(EVP_PKEY_get_raw_public_key);
    VELMO_LAZY_FUNCTION(EVP_PKEY_get_raw_private_key);
    VELMO_LAZY_FUNCTION(EVP_PKEY_new_raw_private_key);
    VELMO_LAZY_FUNCTION(EVP_PKEY_new_raw_public_key);
    VELMO_LAZY_FUNCTION(EVP_DigestSignInit);
    VELMO_LAZY_FUNCTION(EVP_DigestSign);
    VELMO_LAZY_FUNCTION(EVP_DigestVerifyInit);
    VELMO_LAZY_FUNCTION(EVP_DigestVerify);
};
const Crypto& crypto() { return Support::LoadOnce<Crypto>(); }

// unique_ptr calls its deleter only for a non-null pointer, so a handle left empty by a failed
// OpenSSL call frees nothing.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { crypto().EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { crypto().EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { crypto().EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Takes the oldest queued OpenSSL error for the message and drops the rest, so that a later
// failure on this thread doesn't report a stale one. With nothing queued the text is `what` alone.
std::string opensslError(const char* what) {
    unsigned long code = crypto().ERR_get_error();
    crypto().ERR_clear_error();
    if (code == 0) return what;
    char buf[256];
    // Cuts the text to the buffer and always ends it with a NUL, so it can be appended as a C
    // string.
    crypto().ERR_error_string_n(code, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

struct Trusted {
    std::mutex mutex;
    // nullopt means the build's key applies. An empty vector still counts as an override, and
    // Verify then refuses it for its size.
    std::optional<std::vector<std::uint8_t>> overridden;
};
Trusted& trusted() {
    static Trusted t;
    return t;
}

}  // namespace

ModuleSignature::KeyPair ModuleSignature::GenerateKeyPair() {
    const Crypto& c = crypto();
    // Must start as null: keygen then allocates the key itself and stores it here.
    EVP_PKEY* raw = nullptr;
    PkeyCtx ctx(c.EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!ctx || c.EVP_PKEY_keygen_init(ctx.get()) <= 0 || c.EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        throw std::runtime_error(opensslError("Ed25519 key generation failed"));
    // Owned before the buffers are allocated, so a throw from there on still frees the key.
    Pkey key(raw);
    KeyPair pair;
    pair.PublicKey.resize(PublicKeySize);
    pair.PrivateKey.resize(PrivateKeySize);
    // OpenSSL reads these as the buffer capacities and overwrites them with the number of bytes
    // written.
    std::size_t pubLen = PublicKeySize, privLen = PrivateKeySize;
    if (c.EVP_PKEY_get_raw_public_key(key.get(), pair.PublicKey.data(), &pubLen) <= 0 ||
        c.EVP_PKEY_get_raw_private_key(key.get(), pair.PrivateKey.data(), &privLen) <= 0)
        throw std::runtime_error(opensslError("Ed25519 key export failed"));
    return pair;
}

std::vector<std::uint8_t> ModuleSignature::Sign(std::span<const std::uint8_t> data, std::span<const std::uint8_t> privateKey) {
    // Checked before libcrypto is touched, so a key of the wrong size gives invalid_argument even
    // where the library can't be loaded.
    if (privateKey.size() != PrivateKeySize) throw std::invalid_argument("An Ed25519 private key has 32 bytes");
    const Crypto& c = crypto();
    Pkey key(c.EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()));
    if (!key) throw std::runtime_error(opensslError("Bad Ed25519 private key"));
    MdCtx ctx(c.EVP_MD_CTX_new());
    std::vector<std::uint8_t> sig(SignatureSize);
    std::size_t len = sig.size();
    // Ed25519 hashes internally, so the digest argument must be null, and it works only in one
    // shot: the whole message is passed in a single call.
    if (!ctx || c.EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0 ||
        c.EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) <= 0)
        throw std::runtime_error(opensslError("Ed25519 signing failed"));
    sig.resize(len);
    return sig;
}

// Both sizes are checked before libcrypto is loaded, the key first, so a missing key is reported
// even when the signature is malformed too.
bool ModuleSignature::Verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                             std::span<const std::uint8_t> publicKey, std::string* error) {
    // Gives false so that each failing path is a single return; the reason is dropped when the
    // caller passed no `error`.
    auto no = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (publicKey.size() != PublicKeySize) return no("no trusted public key of 32 bytes is configured");
    if (signature.size() != SignatureSize) return no("the signature has " + std::to_string(signature.size()) + " bytes, not 64");
    const Crypto* c = nullptr;
    // A library that can't be loaded becomes a failed verification with its reason, not an
    // exception. The pointer carries the table out of the try block.
    try {
        c = &crypto();
    } catch (const Support::LazyLibraryError& e) {
        return no(e.what());
    }
    Pkey key(c->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) return no(opensslError("bad public key"));
    MdCtx ctx(c->EVP_MD_CTX_new());
    if (!ctx || c->EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0) return no(opensslError("verify setup failed"));
    int rc = c->EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size());
    // A failed check can leave errors queued, which the next opensslError on this thread would
    // otherwise pick up.
    c->ERR_clear_error();
    // Only 1 means a match. A mismatch gives 0 and other failures may give a negative number, so
    // testing for non-zero would accept an error.
    if (rc != 1) return no("the signature does not match");
    if (error) error->clear();
    return true;
}

std::vector<std::uint8_t> ModuleSignature::TrustedPublicKey() {
    {
        std::lock_guard lock(trusted().mutex);
        // The copy is made while the lock is still held, so the caller's key doesn't change when
        // another thread replaces the override.
        if (trusted().overridden) return *trusted().overridden;
    }
    // The hex text is decoded on each call. Text that doesn't decode gives an empty key, which
    // Verify turns down for its size.
    auto key = FromHex(VELMO_MODULE_PUBLIC_KEY);
    return key ? *key : std::vector<std::uint8_t>{};
}

void ModuleSignature::SetTrustedPublicKey(std::optional<std::vector<std::uint8_t>> key) {
    std::lock_guard lock(trusted().mutex);
    trusted().overridden = std::move(key);
}

bool ModuleSignature::VerifyTrusted(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                                    std::string* error) {
    // Kept in a local because Verify receives only a span, which must not outlive these bytes.
    auto key = TrustedPublicKey();
    return Verify(data, signature, key, error);
}

std::string ModuleSignature::ToHex(std::span<const std::uint8_t> bytes) { return Support::ToHex(bytes); }

// Trailing spaces and line ends are dropped first, so text read from a file decodes: "ab12\r\n" is
// read as "ab12". Leading blanks are passed on as they are.
std::optional<std::vector<std::uint8_t>> ModuleSignature::FromHex(std::string_view hex) {
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.remove_suffix(1);
    return Support::FromHex(hex);
}

}  // namespace Tech::Velmo::Host
