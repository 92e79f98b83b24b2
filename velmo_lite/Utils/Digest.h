#pragma once
// MD5 and SHA-256 over data that arrives in pieces: the one digest of the
// framework (data utilities, resource infos, the boot's file checks).
//
//     Utils::Digest sha(Utils::Digest::Kind::Sha256);
//     sha.Update(chunk);              // as often as needed
//     std::string id = sha.FinalHex(); // 64 lower-case hex digits
//
// libcrypto is opened on the first digest (support/LazyLibrary.h).

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>

#include "velmo_lite/Export.h"

namespace Tech::Velmo::Utils {

class VELMO_LITE_API Digest {
public:
    enum class Kind { Md5, Sha256 };

    // Throws Support::LazyLibraryError when libcrypto cannot be loaded and
    // std::runtime_error ("MD5 is not available") when the digest cannot start.
    explicit Digest(Kind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // Throws std::runtime_error when libcrypto reports a failure.
    void Update(std::span<const std::uint8_t> data);
    // Digests `in` from where it stands to its end, a buffer at a time, and
    // hands each buffer to `tap` too (a CRC, a byte count). False when the
    // stream failed before its end.
    bool UpdateFrom(std::istream& in, const std::function<void(std::span<const std::uint8_t>)>& tap = {});
    // The digest as lower-case hex digits; the object is spent afterwards.
    std::string FinalHex();

    // One whole buffer at once.
    static std::string HexOf(Kind kind, std::span<const std::uint8_t> data);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Tech::Velmo::Utils
