/*
 * Checks signing and verifying with generated keys, the replaceable trusted key and the hex
 * helpers. Each signature test makes fresh keys, signs some bytes and verifies them. The trusted
 * key is shared by the whole process, so the test that replaces it also puts it back.
 */
#include <gtest/gtest.h>

#include "host/module/ModuleSignature.h"

using namespace Tech::Velmo::Host;

TEST(ModuleSignatureTest, SignedBytesVerifyAndAnyChangeFails) {
    auto keys = ModuleSignature::GenerateKeyPair();
    ASSERT_EQ(keys.PublicKey.size(), 32u);
    std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
    auto sig = ModuleSignature::Sign(data, keys.PrivateKey);
    ASSERT_EQ(sig.size(), 64u);
    std::string why;
    EXPECT_TRUE(ModuleSignature::Verify(data, sig, keys.PublicKey, &why)) << why;

    // Each copy differs from the signed original by a single flipped bit, the smallest change that
    // verification must notice.
    auto changedData = data;
    changedData[2] ^= 1;
    auto changedSig = sig;
    changedSig[10] ^= 0x80;
    auto other = ModuleSignature::GenerateKeyPair();
    // One way to fail, with a fragment of the reason expected. Wrong lengths must be named as such
    // (63 bytes, 0 bytes) and not reported as a mismatch.
    struct Case {
        std::string what;
        std::vector<std::uint8_t> data, sig, key;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"changed data", changedData, sig, keys.PublicKey, "does not match"},
        {"changed signature", data, changedSig, keys.PublicKey, "does not match"},
        {"other key", data, sig, other.PublicKey, "does not match"},
        {"short signature", data, std::vector<std::uint8_t>(sig.begin(), sig.begin() + 63), keys.PublicKey, "63 bytes"},
        {"no signature", data, {}, keys.PublicKey, "0 bytes"},
        {"no key", data, sig, {}, "no trusted public key"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(ModuleSignature::Verify(c.data, c.sig, c.key, &reason)) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
    // A private key of the wrong length throws, whereas a failed verification returns false with a
    // reason.
    EXPECT_THROW(ModuleSignature::Sign(data, std::vector<std::uint8_t>(5)), std::invalid_argument);
}

TEST(ModuleSignatureTest, TrustedKeyComesFromTheBuildUnlessReplaced) {
    auto keys = ModuleSignature::GenerateKeyPair();
    std::vector<std::uint8_t> data(1000, 7);
    auto sig = ModuleSignature::Sign(data, keys.PrivateKey);
    // Read before the replacement, to compare with at the end.
    auto buildKey = ModuleSignature::TrustedPublicKey();
    EXPECT_FALSE(ModuleSignature::VerifyTrusted(data, sig));
    ModuleSignature::SetTrustedPublicKey(keys.PublicKey);
    EXPECT_TRUE(ModuleSignature::VerifyTrusted(data, sig));
    // An empty optional drops the replacement, which also keeps the test key from leaking into
    // later tests.
    ModuleSignature::SetTrustedPublicKey(std::nullopt);
    EXPECT_EQ(ModuleSignature::TrustedPublicKey(), buildKey);
}

TEST(ModuleSignatureTest, HexRoundTrip) {
    std::vector<std::uint8_t> bytes{0x00, 0xAB, 0xFF, 0x10};
    EXPECT_EQ(ModuleSignature::ToHex(bytes), "00abff10");
    // Upper-case digits and a trailing newline are accepted, as in a key read from a text file.
    EXPECT_EQ(ModuleSignature::FromHex("00ABff10\n"), bytes);
    // An odd number of digits or a character that is not hex gives no value rather than a partial
    // result.
    EXPECT_FALSE(ModuleSignature::FromHex("abc"));
    EXPECT_FALSE(ModuleSignature::FromHex("zz"));
}
