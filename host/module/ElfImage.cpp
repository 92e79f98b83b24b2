#include "host/module/ElfImage.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace Tech::Velmo::Host {

namespace {

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Dyn = Elf64_Dyn;
using Sym = Elf64_Sym;
using Rela = Elf64_Rela;
using Rel = Elf64_Rel;
using Relr = Elf64_Relr;
using Addr = Elf64_Addr;
using Verneed = Elf64_Verneed;
using Vernaux = Elf64_Vernaux;
using Verdef = Elf64_Verdef;
using Verdaux = Elf64_Verdaux;
using HashWord = std::uint32_t;
using BloomWord = std::uint64_t;
constexpr unsigned char NativeClass = ELFCLASS64;
inline std::uint64_t relSym(std::uint64_t info) { return ELF64_R_SYM(info); }
inline std::uint32_t relType(std::uint64_t info) { return static_cast<std::uint32_t>(ELF64_R_TYPE(info)); }
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
using Dyn = Elf32_Dyn;
using Sym = Elf32_Sym;
using Rela = Elf32_Rela;
using Rel = Elf32_Rel;
using Relr = Elf32_Relr;
using Addr = Elf32_Addr;
using Verneed = Elf32_Verneed;
using Vernaux = Elf32_Vernaux;
using Verdef = Elf32_Verdef;
using Verdaux = Elf32_Verdaux;
using HashWord = std::uint32_t;
using BloomWord = std::uint32_t;
constexpr unsigned char NativeClass = ELFCLASS32;
inline std::uint32_t relSym(std::uint32_t info) { return ELF32_R_SYM(info); }
inline std::uint32_t relType(std::uint32_t info) { return ELF32_R_TYPE(info); }
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NativeData = ELFDATA2LSB;
#else
constexpr unsigned char NativeData = ELFDATA2MSB;
#endif

// The relocation that adds the load address to a word (its addend, or the word itself).
#if defined(__x86_64__)
constexpr std::uint16_t NativeMachine = EM_X86_64;
constexpr std::uint32_t RelativeReloc = R_X86_64_RELATIVE;
#elif defined(__aarch64__)
constexpr std::uint16_t NativeMachine = EM_AARCH64;
constexpr std::uint32_t RelativeReloc = R_AARCH64_RELATIVE;
#elif defined(__i386__)
constexpr std::uint16_t NativeMachine = EM_386;
constexpr std::uint32_t RelativeReloc = R_386_RELATIVE;
#elif defined(__arm__)
constexpr std::uint16_t NativeMachine = EM_ARM;
constexpr std::uint32_t RelativeReloc = R_ARM_RELATIVE;
#elif defined(__riscv)
constexpr std::uint16_t NativeMachine = EM_RISCV;
constexpr std::uint32_t RelativeReloc = R_RISCV_RELATIVE;
#else
#error "ElfImage: unknown machine"
#endif

// More program headers than any real module has; a header claiming more is damage.
constexpr std::size_t MaxProgramHeaders = 512;

// Whether [offset, offset + length) lies inside `size` bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::size_t size) {
    return offset <= size && length <= size - offset;
}

// What the dynamic loader reads after it has mapped the segments: the dynamic
// section and the tables it points at, by address. Each must lie in the file
// bytes of a loadable segment, and every index and offset in them inside its table.
class DynamicCheck {
public:
    DynamicCheck(std::span<const std::uint8_t> bytes, std::vector<Phdr> loads) : bytes_(bytes), loads_(std::move(loads)) {}

    std::optional<std::string> Run(const Phdr& dynamic) {
        if (auto why = segments()) return why;
        if (dynamic.p_filesz == 0 || dynamic.p_filesz % sizeof(Dyn) != 0)
            return fmt::format("dynamic section of {0} bytes is not a whole number of entries", dynamic.p_filesz);
        const auto at = fileOffset(dynamic.p_vaddr, dynamic.p_filesz);
        if (!at || *at != dynamic.p_offset) return std::string("dynamic section lies outside the loaded file bytes");
        if (auto why = readDynamic(*at, dynamic.p_filesz / sizeof(Dyn))) return why;
        if (auto why = strings()) return why;
        if (auto why = hashTables()) return why;
        if (auto why = relocations()) return why;
        if (auto why = symbols()) return why;
        if (auto why = versions()) return why;
        return entryPoints();
    }

private:
    static constexpr std::size_t MaxWalk = 1u << 20;  // chain, list and table steps

    template <class T>
    T read(std::uint64_t offset) const {
        T v;
        std::memcpy(&v, bytes_.data() + offset, sizeof v);
        return v;
    }

    // The file offset of `size` bytes at `vaddr`, when they lie in one segment's file bytes.
    std::optional<std::uint64_t> fileOffset(std::uint64_t vaddr, std::uint64_t size) const {
        for (const auto& l : loads_)
            if (vaddr >= l.p_vaddr && vaddr - l.p_vaddr <= l.p_filesz && size <= l.p_filesz - (vaddr - l.p_vaddr))
                return l.p_offset + (vaddr - l.p_vaddr);
        return std::nullopt;
    }
    // Whether `size` bytes at `vaddr` lie in one segment's memory with all of `flags`.
    bool mapped(std::uint64_t vaddr, std::uint64_t size, std::uint32_t flags) const {
        for (const auto& l : loads_)
            if ((l.p_flags & flags) == flags && vaddr >= l.p_vaddr && vaddr - l.p_vaddr <= l.p_memsz &&
                size <= l.p_memsz - (vaddr - l.p_vaddr))
                return true;
        return false;
    }

    std::optional<std::string> segments() const {
        std::uint64_t end = 0;
        for (std::size_t i = 0; i < loads_.size(); ++i) {
            const Phdr& l = loads_[i];
            if (l.p_align > 1 && ((l.p_align & (l.p_align - 1)) != 0 || (l.p_vaddr - l.p_offset) % l.p_align != 0))
                return fmt::format("loadable segment {0} is not aligned", i);
            if (l.p_memsz > (std::uint64_t{1} << 32) || l.p_vaddr > (std::uint64_t{1} << 40))
                return fmt::format("loadable segment {0} claims {1} bytes at {2:#x}", i, l.p_memsz, l.p_vaddr);
            if (i > 0 && l.p_vaddr < end) return fmt::format("loadable segment {0} overlaps or precedes the one before", i);
            end = l.p_vaddr + l.p_memsz;
        }
        return std::nullopt;
    }

    std::optional<std::string> readDynamic(std::uint64_t at, std::uint64_t count) {
        bool ended = false;
        for (std::uint64_t i = 0; i < count && !ended; ++i) {
            const Dyn d = read<Dyn>(at + i * sizeof(Dyn));
            const auto tag = static_cast<std::int64_t>(d.d_tag);
            if (tag == DT_NULL) {
                ended = true;
                continue;
            }
            if (tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) {
                names_.push_back({tag, d.d_un.d_val});
                continue;
            }
            // The loader keeps one value per tag; two differing values mean damage.
            auto [it, fresh] = values_.emplace(tag, d.d_un.d_val);
            if (!fresh && it->second != d.d_un.d_val) return fmt::format("dynamic tag {0:#x} is given twice", tag);
        }
        if (!ended) return std::string("dynamic section has no end entry");
        return std::nullopt;
    }
    std::optional<std::uint64_t> value(std::int64_t tag) const {
        auto it = values_.find(tag);
        return it == values_.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    }
    // A table given by an address tag and a size tag, in the loaded file bytes.
    std::optional<std::string> table(std::int64_t addrTag, std::int64_t sizeTag, const char* what, std::uint64_t& offset,
                                     std::uint64_t& size) const {
        const auto addr = value(addrTag), sz = value(sizeTag);
        offset = size = 0;
        if (!addr && !sz) return std::nullopt;
        if (!addr || !sz) return fmt::format("{0} has an address or a size but not both", what);
        const auto at = fileOffset(*addr, *sz);
        if (!at) return fmt::format("{0} ({1} bytes at {2:#x}) lies outside the loaded file bytes", what, *sz, *addr);
        offset = *at;
        size = *sz;
        return std::nullopt;
    }

    std::optional<std::string> strings() {
        if (auto why = table(DT_STRTAB, DT_STRSZ, "string table", strtab_, strsz_)) return why;
        if (strsz_ == 0) {
            if (!names_.empty() || value(DT_SYMTAB)) return std::string("no string table");
            return std::nullopt;
        }
        // Then every name that starts inside the table also ends inside it.
        if (bytes_[strtab_ + strsz_ - 1] != 0) return std::string("string table does not end with a NUL byte");
        for (const auto& [tag, offset] : names_)
            if (offset >= strsz_) return fmt::format("name of dynamic tag {0} at {1} is past the string table's {2} bytes", tag, offset, strsz_);
        return std::nullopt;
    }

    // The symbols a lookup can reach: those the hash tables cover.
    std::optional<std::string> hashTables() {
        const auto symtab = value(DT_SYMTAB);
        if (!symtab) return std::nullopt;
        if (auto ent = value(DT_SYMENT); ent && *ent != sizeof(Sym)) return fmt::format("symbol size {0} is wrong", *ent);
        const auto hash = value(DT_HASH), gnuHash = value(DT_GNU_HASH);
        if (!hash && !gnuHash) return std::string("symbol table without a hash table");
        std::uint64_t count = 0;
        if (hash) {
            const auto at = fileOffset(*hash, 8);
            if (!at) return std::string("hash table lies outside the loaded file bytes");
            const auto nbucket = read<HashWord>(*at), nchain = read<HashWord>(*at + 4);
            if (nbucket == 0) return std::string("hash table has no buckets");
            if (!fileOffset(*hash, 8 + 4 * (std::uint64_t{nbucket} + nchain))) return std::string("hash table runs past the loaded file bytes");
            for (std::uint64_t i = 0; i < std::uint64_t{nbucket} + nchain; ++i)
                if (read<HashWord>(*at + 8 + 4 * i) >= nchain) return std::string("hash table entry past its chain");
            count = nchain;
        }
        if (gnuHash) {
            const auto at = fileOffset(*gnuHash, 16);
            if (!at) return std::string("GNU hash table lies outside the loaded file bytes");
            const auto nbuckets = read<std::uint32_t>(*at), symoffset = read<std::uint32_t>(*at + 4),
                       bloomSize = read<std::uint32_t>(*at + 8);
            if (nbuckets == 0 || bloomSize == 0 || (bloomSize & (bloomSize - 1)) != 0)
                return std::string("GNU hash table has no buckets or a bad filter size");
            const std::uint64_t buckets = 16 + std::uint64_t{bloomSize} * sizeof(BloomWord);
            if (!fileOffset(*gnuHash, buckets + 4 * std::uint64_t{nbuckets})) return std::string("GNU hash table runs past the loaded file bytes");
            std::uint64_t last = symoffset;  // one past the highest symbol
            std::size_t steps = 0;
            for (std::uint32_t b = 0; b < nbuckets; ++b) {
                std::uint64_t sym = read<std::uint32_t>(*at + buckets + 4 * std::uint64_t{b});
                if (sym == 0) continue;
                if (sym < symoffset) return std::string("GNU hash bucket names a symbol below its table");
                while (true) {
                    if (++steps > MaxWalk) return std::string("GNU hash chains are too long");
                    const auto chain = fileOffset(*gnuHash + buckets + 4 * (std::uint64_t{nbuckets} + sym - symoffset), 4);
                    if (!chain) return std::string("GNU hash chain runs past the loaded file bytes");
                    last = std::max(last, sym + 1);
                    if (read<std::uint32_t>(*chain) & 1) break;
                    ++sym;
                }
            }
            count = std::max(count, last);
        }
        symCount_ = count;
        return std::nullopt;
    }

    // Every symbol the loader reads: those the hash tables reach and those relocations name.
    std::optional<std::string> symbols() {
        const auto symtab = value(DT_SYMTAB);
        if (!symtab) {
            if (symCount_ > 0) return std::string("relocations name symbols but there is no symbol table");
            return std::nullopt;
        }
        const std::uint64_t count = symCount_;
        if (count > MaxWalk) return fmt::format("{0} symbols", count);
        const auto at = fileOffset(*symtab, count * sizeof(Sym));
        if (!at) return fmt::format("symbol table of {0} entries lies outside the loaded file bytes", count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const Sym sym = read<Sym>(*at + i * sizeof(Sym));
            if (sym.st_name >= strsz_ && !(i == 0 && sym.st_name == 0))
                return fmt::format("name of symbol {0} is past the string table", i);
            // What a caller reaches through a defined symbol must be loaded.
            if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
            const auto type = ELF64_ST_TYPE(sym.st_info);
            if (type == STT_FUNC && !mapped(sym.st_value, 1, PF_X)) return fmt::format("function symbol {0} is outside the code", i);
            if (type == STT_OBJECT && !mapped(sym.st_value, sym.st_size, 0)) return fmt::format("data symbol {0} is outside the loaded segments", i);
        }
        return std::nullopt;
    }

    std::optional<std::string> versions() {
        std::uint64_t highest = 1;  // 0 local, 1 global
        std::size_t steps = 0;
        if (auto addr = value(DT_VERNEED)) {
            std::uint64_t vaddr = *addr;
            for (std::uint64_t n = value(DT_VERNEEDNUM).value_or(0); n > 0; --n) {
                const auto at = fileOffset(vaddr, sizeof(Verneed));
                if (!at) return std::string("version needs lie outside the loaded file bytes");
                const auto vn = read<Verneed>(*at);
                if (vn.vn_file >= strsz_) return std::string("version need names a file past the string table");
                std::uint64_t aux = vaddr + vn.vn_aux;
                for (std::uint32_t k = 0; k < vn.vn_cnt; ++k) {
                    if (++steps > MaxWalk) return std::string("version needs are too long");
                    const auto a = fileOffset(aux, sizeof(Vernaux));
                    if (!a) return std::string("version need entry lies outside the loaded file bytes");
                    const auto va = read<Vernaux>(*a);
                    if (va.vna_name >= strsz_) return std::string("version name past the string table");
                    highest = std::max<std::uint64_t>(highest, va.vna_other & 0x7FFF);
                    aux += va.vna_next;
                }
                if (++steps > MaxWalk) return std::string("version needs are too long");
                vaddr += vn.vn_next;
            }
        }
        if (auto addr = value(DT_VERDEF)) {
            std::uint64_t vaddr = *addr;
            for (std::uint64_t n = value(DT_VERDEFNUM).value_or(0); n > 0; --n) {
                const auto at = fileOffset(vaddr, sizeof(Verdef));
                if (!at) return std::string("version definitions lie outside the loaded file bytes");
                const auto vd = read<Verdef>(*at);
                std::uint64_t aux = vaddr + vd.vd_aux;
                for (std::uint32_t k = 0; k < vd.vd_cnt; ++k) {
                    if (++steps > MaxWalk) return std::string("version definitions are too long");
                    const auto a = fileOffset(aux, sizeof(Verdaux));
                    if (!a) return std::string("version definition entry lies outside the loaded file bytes");
                    const auto va = read<Verdaux>(*a);
                    if (va.vda_name >= strsz_) return std::string("version name past the string table");
                    aux += va.vda_next;
                }
                highest = std::max<std::uint64_t>(highest, vd.vd_ndx & 0x7FFF);
                if (++steps > MaxWalk) return std::string("version definitions are too long");
                vaddr += vd.vd_next;
            }
        }
        if (auto addr = value(DT_VERSYM)) {
            const auto at = fileOffset(*addr, symCount_ * 2);
            if (!at) return std::string("symbol versions lie outside the loaded file bytes");
            for (std::uint64_t i = 0; i < symCount_; ++i)
                if ((read<std::uint16_t>(*at + 2 * i) & 0x7FFF) > highest) return fmt::format("symbol {0} has an unknown version", i);
        }
        return std::nullopt;
    }

    // One relocation: its place must be a writable word of a segment (unless
    // the module asks for text relocations) and its symbol in the table.
    std::optional<std::string> relocation(std::uint64_t offset, std::uint64_t info, std::uint64_t addend, bool hasAddend) {
        const bool text = value(DT_TEXTREL).has_value() || (value(DT_FLAGS).value_or(0) & DF_TEXTREL);
        if (!mapped(offset, sizeof(Addr), text ? PF_R : PF_W)) return fmt::format("relocation at {0:#x} is outside the writable segments", offset);
        const std::uint64_t sym = relSym(static_cast<decltype(Rela::r_info)>(info));
        if (sym > MaxWalk) return fmt::format("relocation at {0:#x} names symbol {1}", offset, sym);
        if (sym != 0) symCount_ = std::max(symCount_, sym + 1);
        if (relType(static_cast<decltype(Rela::r_info)>(info)) == RelativeReloc) {
            if (!hasAddend) {
                const auto at = fileOffset(offset, sizeof(Addr));
                addend = at ? read<Addr>(*at) : 0;
            }
            relative_[offset] = addend;
        } else {
            relocated_.insert(offset);
        }
        return std::nullopt;
    }

    std::optional<std::string> relocations() {
        struct Table {
            std::int64_t addr, size, ent;
            const char* what;
            bool rela;
        };
        const Table tables[] = {{DT_RELA, DT_RELASZ, DT_RELAENT, "relocation table", true},
                                {DT_REL, DT_RELSZ, DT_RELENT, "relocation table", false}};
        for (const auto& t : tables) {
            std::uint64_t at = 0, size = 0;
            if (auto why = table(t.addr, t.size, t.what, at, size)) return why;
            const std::uint64_t ent = t.rela ? sizeof(Rela) : sizeof(Rel);
            if (auto e = value(t.ent); e && *e != ent) return fmt::format("relocation entry size {0} is wrong", *e);
            if (size % ent != 0) return std::string("relocation table is not a whole number of entries");
            for (std::uint64_t i = 0; i < size / ent; ++i) {
                std::optional<std::string> why;
                if (t.rela) {
                    const auto r = read<Rela>(at + i * ent);
                    why = relocation(r.r_offset, r.r_info, static_cast<std::uint64_t>(r.r_addend), true);
                } else {
                    const auto r = read<Rel>(at + i * ent);
                    why = relocation(r.r_offset, r.r_info, 0, false);
                }
                if (why) return why;
            }
        }
        {
            std::uint64_t at = 0, size = 0;
            if (auto why = table(DT_JMPREL, DT_PLTRELSZ, "PLT relocation table", at, size)) return why;
            if (size > 0) {
                const auto kind = value(DT_PLTREL).value_or(0);
                if (kind != DT_RELA && kind != DT_REL) return std::string("PLT relocations of an unknown kind");
                const std::uint64_t ent = kind == DT_RELA ? sizeof(Rela) : sizeof(Rel);
                if (size % ent != 0) return std::string("PLT relocation table is not a whole number of entries");
                for (std::uint64_t i = 0; i < size / ent; ++i) {
                    std::optional<std::string> why;
                    if (kind == DT_RELA) {
                        const auto r = read<Rela>(at + i * ent);
                        why = relocation(r.r_offset, r.r_info, static_cast<std::uint64_t>(r.r_addend), true);
                    } else {
                        const auto r = read<Rel>(at + i * ent);
                        why = relocation(r.r_offset, r.r_info, 0, false);
                    }
                    if (why) return why;
                }
            }
        }
#ifdef DT_RELR
        {
            std::uint64_t at = 0, size = 0;
            if (auto why = table(DT_RELR, DT_RELRSZ, "relative relocation table", at, size)) return why;
            if (size % sizeof(Relr) != 0) return std::string("relative relocation table is not a whole number of entries");
            std::uint64_t base = 0;
            for (std::uint64_t i = 0; i < size / sizeof(Relr); ++i) {
                const std::uint64_t entry = read<Relr>(at + i * sizeof(Relr));
                if ((entry & 1) == 0) {
                    if (auto why = relocation(entry, RelativeReloc, 0, false)) return why;
                    base = entry + sizeof(Addr);
                } else {
                    for (std::uint64_t bit = 1; bit < 8 * sizeof(Relr); ++bit)
                        if ((entry >> bit) & 1)
                            if (auto why = relocation(base + (bit - 1) * sizeof(Addr), RelativeReloc, 0, false)) return why;
                    base += (8 * sizeof(Relr) - 1) * sizeof(Addr);
                }
            }
        }
#endif
        return std::nullopt;
    }

    // The functions the loader calls itself: the initialisers and finalisers.
    std::optional<std::string> entryPoints() const {
        for (auto tag : {DT_INIT, DT_FINI})
            if (auto addr = value(tag); addr && !mapped(*addr, 1, PF_X))
                return fmt::format("{0} function is outside the code", tag == DT_INIT ? "initialiser" : "finaliser");
        struct Array {
            std::int64_t addr, size;
            const char* what;
        };
        for (const auto& a : {Array{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "initialiser"}, Array{DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "finaliser"},
                              Array{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "pre-initialiser"}}) {
            const auto addr = value(a.addr), size = value(a.size);
            if (!addr && !size) continue;
            if (!addr || !size || *size % sizeof(Addr) != 0 || !mapped(*addr, *size, PF_R))
                return fmt::format("{0} list lies outside the loaded segments", a.what);
            for (std::uint64_t slot = *addr; slot < *addr + *size; slot += sizeof(Addr)) {
                // Each entry is made an address by a relocation; a plain word would be called as it stands.
                if (auto it = relative_.find(slot); it != relative_.end()) {
                    if (!mapped(it->second, 1, PF_X) && it->second != 0 && it->second != static_cast<std::uint64_t>(-1))
                        return fmt::format("{0} at {1:#x} is outside the code", a.what, slot);
                } else if (!relocated_.contains(slot)) {
                    const auto at = fileOffset(slot, sizeof(Addr));
                    const std::uint64_t word = at ? read<Addr>(*at) : 0;
                    if (word != 0 && word != static_cast<Addr>(-1)) return fmt::format("{0} at {1:#x} is not relocated", a.what, slot);
                }
            }
        }
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    std::vector<Phdr> loads_;
    std::map<std::int64_t, std::uint64_t> values_;
    std::vector<std::pair<std::int64_t, std::uint64_t>> names_;
    std::uint64_t strtab_ = 0, strsz_ = 0, symCount_ = 0;
    std::map<std::uint64_t, std::uint64_t> relative_;  // place -> address it is given
    std::set<std::uint64_t> relocated_;                 // places other relocations fill
};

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
    std::vector<Phdr> loads;
    std::optional<Phdr> dynamicSegment;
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
            loads.push_back(ph);
        }
        if (ph.p_type == PT_DYNAMIC) {
            if (dynamic) return std::string("two dynamic sections");
            dynamic = true;
            dynamicSegment = ph;
        }
    }
    if (!loadable) return std::string("no loadable segment");
    if (!dynamic) return std::string("no dynamic section");
    return DynamicCheck(bytes, std::move(loads)).Run(*dynamicSegment);
}

}  // namespace Tech::Velmo::Host
