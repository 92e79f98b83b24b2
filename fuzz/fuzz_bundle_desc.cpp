// Bundle descriptions from outside: the store registers what it can and logs the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmo_lite/Logger/Log.h"
#include "velmo_stage/Assets/Stores/AssetBundleStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tech::Velmo;
    static const bool quiet = (Logger::Log::SetAppender(nullptr), true);
    (void)quiet;
    Stage::Assets::Stores::AssetBundleStore::InitDesc(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every registered name must resolve without loading anything (no file is registered).
    for (const auto& [res, bundle] : Stage::Assets::Stores::AssetBundleStore::ResMapping())
        (void)Stage::Assets::Stores::AssetBundleStore::FindAssetBundleFile(bundle);
    Stage::Assets::Stores::AssetBundleStore::Clear();
    return 0;
}
