#include "host/module/ElfImage.h"

#include <elf.h>

#include <cstring>

#include <fmt/format.h>

namespace Tech::Velmo::Host {

namespace {

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
constexpr unsigned char NativeClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
constexpr unsigned char NativeClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NativeData = ELFDATA2LSB;
#else
constexpr unsigned char NativeData = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr std::uint16_t NativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t NativeMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t NativeMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t NativeMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t NativeMachine = EM_RISCV;
#else
#error "ElfImage: unknown machine"
#endif

// More program headers than any real module has; a header claiming more is damage.
constexpr std::size_t MaxProgramHeaders = 512;

// Whether [offset, offset + length) lies inside `size` bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::size_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

std::optional<std::string> ElfImage::Problem(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    if (size < sizeof(Ehdr)) return fmt::format("{0} bytes is shorter than an ELF header", size);
    Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return std::string("no ELF signature");
    if (eh.e_ident[EI_CLASS] != NativeClass) return std::string("ELF class is not this machine's");
    if (eh.e_ident[EI_DATA] != NativeData) return std::string("ELF byte order is not this machine's");
    if (eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_version != EV_CURRENT) return std::string("unknown ELF version");
    if (eh.e_type != ET_DYN) return fmt::format("ELF type {0} is not a shared object", eh.e_type);
    if (eh.e_machine != NativeMachine) return fmt::format("ELF machine {0} is not this machine's", eh.e_machine);
    if (eh.e_ehsize < sizeof(Ehdr)) return std::string("ELF header size is too small");
    if (eh.e_phentsize != sizeof(Phdr)) return fmt::format("program header size {0} is wrong", eh.e_phentsize);
    if (eh.e_phnum == 0 || eh.e_phnum > MaxProgramHeaders)
        return fmt::format("{0} program headers", eh.e_phnum);
    if (!inside(eh.e_phoff, std::uint64_t{eh.e_phnum} * sizeof(Phdr), size))
        return fmt::format("program headers at {0} lie past the end of the {1} bytes", eh.e_phoff, size);
    // The loader does not read section headers, but a table cut off is a sure sign of a truncated file.
    if (eh.e_shoff != 0) {
        if (eh.e_shentsize != sizeof(Shdr)) return fmt::format("section header size {0} is wrong", eh.e_shentsize);
        if (!inside(eh.e_shoff, std::uint64_t{eh.e_shnum} * sizeof(Shdr), size))
            return fmt::format("section headers at {0} lie past the end of the {1} bytes", eh.e_shoff, size);
    }
    bool loadable = false, dynamic = false;
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        Phdr ph;
        std::memcpy(&ph, bytes.data() + eh.e_phoff + i * sizeof(Phdr), sizeof ph);
        if (ph.p_type == PT_NULL) continue;
        if (!inside(ph.p_offset, ph.p_filesz, size))
            return fmt::format("segment {0} (type {1:#x}) needs bytes {2}-{3}, past the end of the {4} bytes", i, ph.p_type,
                               ph.p_offset, std::uint64_t{ph.p_offset} + ph.p_filesz, size);
        if (ph.p_type == PT_LOAD) {
            if (ph.p_filesz > ph.p_memsz) return fmt::format("segment {0} holds more file bytes than memory", i);
            loadable = true;
        }
        if (ph.p_type == PT_DYNAMIC) dynamic = true;
    }
    if (!loadable) return std::string("no loadable segment");
    if (!dynamic) return std::string("no dynamic section");
    return std::nullopt;
}

}  // namespace Tech::Velmo::Host
