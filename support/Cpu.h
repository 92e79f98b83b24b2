#pragma once
// What the processor can do, asked once: the vector paths of the text
// scanners (UTF-8 checks, keyword tables) choose by it. Header only, like Hex.h.

namespace Tech::Velmo::Support {

#if defined(__x86_64__) || defined(__i386__)
inline bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace Tech::Velmo::Support
