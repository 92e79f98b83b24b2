// Code module images from outside (an install folder or a download): the
// header check before the loader sees them must never read out of bounds,
// and must refuse any image whose segments do not fit in its bytes.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/module/ElfImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Tech::Velmo::Host::ElfImage;
    const std::span<const std::uint8_t> bytes(data, size);
    if (ElfImage::Problem(bytes)) return 0;
    // Accepted: every program header, and every segment it names, lies inside the bytes.
    Elf64_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, data + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type != PT_NULL && (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)) __builtin_trap();
    }
    return 0;
}
