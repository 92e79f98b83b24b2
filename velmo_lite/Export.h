#pragma once
// VELMO_LITE_API marks what libvelmo_lite exports. The library is built with hidden
// visibility, so everything else stays inside it and the loader has nothing
// of it to look up at start. Mark every class, and every function or variable
// defined in a source file, that code outside the library may use; templates
// only when they hold state that must be one per process (static data or
// locals), virtual tables or type information used across libraries.
#if defined(__GNUC__) || defined(__clang__)
#define VELMO_LITE_API __attribute__((visibility("default")))
#else
#define VELMO_LITE_API
#endif
