// Data files from outside: arbitrary bytes read with and without a key must
// give a text or absent, never crash; a text that reads back must write to
// the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/PersistUtils.h"

using Tech::Velmo::Utils::PersistUtils;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Tech::Velmo::Logger::Log::SetAppender(nullptr);
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    // First byte: key length (0 = plain); then the key, a name length, the name, the file.
    std::size_t pos = 0;
    const std::size_t keyLen = data[pos++] % 33;
    if (size - pos < keyLen) return 0;
    const PersistUtils::Bytes key(data + pos, data + pos + keyLen);
    pos += keyLen;
    if (pos >= size) return 0;
    const std::size_t nameByte = data[pos++];
    const std::size_t nameLen = std::min<std::size_t>(nameByte % 32, size - pos);
    const std::string name(reinterpret_cast<const char*>(data + pos), nameLen);
    pos += nameLen;
    const PersistUtils::Bytes file(data + pos, data + size);

    PersistUtils::Bytes bytes = file;
    const PersistUtils::Bytes* k = keyLen ? &key : nullptr;
    if (const auto text = PersistUtils::ReadData(&bytes, name, k); text && k) {
        // A file that passes its check is exactly what WriteData gives for its text,
        // unless its text needed U+FFFD replacements.
        const auto again = PersistUtils::WriteData(name, *text, k);
        if (!again) __builtin_trap();
        if (text->find("\xef\xbf\xbd") == std::string::npos && *again != file) __builtin_trap();
    }
    PersistUtils::Bytes copy = file;
    PersistUtils::ChangeDataKey(&copy, name, k, keyLen > 1 ? &key : nullptr);
    return 0;
}
