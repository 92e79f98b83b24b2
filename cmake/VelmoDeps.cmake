# Every dependency comes from Debian packages (see `./velmo deps`); nothing is
# downloaded or vendored at build time.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
# libzip's CMake package insists on its command-line tools; pkg-config does not.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(utf8cpp REQUIRED)
find_package(cereal REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The desktop window and the sound device; opened on first use, only headers at build time.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

add_library(velmo_stb INTERFACE)
target_include_directories(velmo_stb SYSTEM INTERFACE /usr/include/stb)
add_library(velmo::stb ALIAS velmo_stb)

if(TARGET utf8cpp::utf8cpp)
  set(VELMO_UTF8CPP utf8cpp::utf8cpp)
else()
  set(VELMO_UTF8CPP utf8cpp)
endif()

if(VELMO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELMO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  find_package(spdlog REQUIRED)
  pkg_check_modules(SIGCPP REQUIRED IMPORTED_TARGET sigc++-3.0)
endif()
# elfutils: `velmo-tool symbolize` reads debug files with libdw (opened on first use).
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(LIBELF REQUIRED IMPORTED_TARGET libelf)
