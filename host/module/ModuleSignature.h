#pragma once
// Detached Ed25519 signatures of downloaded code modules.
//
// Keys and signatures are raw bytes: a 32-byte public key, a 32-byte private
// key (the seed), a 64-byte signature. Keys travel as lower-case hex text.
// The trusted public key comes from the build settings
// (-DVELMO_MODULE_PUBLIC_KEY=<64 hex digits>); without one no downloaded
// module verifies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Export.h"

namespace Tech::Velmo::Host {

class VELMO_HOST_API ModuleSignature {
public:
    static constexpr std::string_view SignatureSuffix = ".sig";
    static constexpr std::size_t PublicKeySize = 32;
    static constexpr std::size_t PrivateKeySize = 32;
    static constexpr std::size_t SignatureSize = 64;

    struct KeyPair {
        std::vector<std::uint8_t> PublicKey;
        std::vector<std::uint8_t> PrivateKey;
    };

    static KeyPair GenerateKeyPair();
    // Throws std::invalid_argument for a key of the wrong size.
    static std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> data, std::span<const std::uint8_t> privateKey);
    // True only for a well-formed signature that verifies; `error` says why not.
    static bool Verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                       std::span<const std::uint8_t> publicKey, std::string* error = nullptr);

    // The public key of the build settings (empty when none was configured),
    // or the one a test installed with SetTrustedPublicKey.
    static std::vector<std::uint8_t> TrustedPublicKey();
    // Replaces the trusted key for this process; std::nullopt restores the build's.
    static void SetTrustedPublicKey(std::optional<std::vector<std::uint8_t>> key);
    static bool VerifyTrusted(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                              std::string* error = nullptr);

    static std::string ToHex(std::span<const std::uint8_t> bytes);
    // nullopt when the text is not an even number of hex digits.
    static std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex);
};

}  // namespace Tech::Velmo::Host
