#pragma once
// The file text source republished for the hot-update module: the same
// constructor, nothing added.

#include "velmo_lite/Persist/Source/FileTextSource.h"

#include "boot/Export.h"

namespace RE {

class VELMO_BOOT_API FileTextSource : public Tech::Velmo::Persist::Source::FileTextSource {
public:
    using Tech::Velmo::Persist::Source::FileTextSource::FileTextSource;
};

}  // namespace RE
