# velmo_warnings(target): the project's warning set, errors when VELMO_WERROR.
function(velmo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Wno-missing-field-initializers
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    # GCC 12 at -O3 reports false overlaps in inlined std::string copies
    # (GCC bug 105329); keep the warning visible without failing Release builds.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
  if(VELMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmo_library_version(target): the file is versioned and the soname carries
# major.minor, since the package promises compatibility within one minor version.
function(velmo_library_version target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endfunction()

# velmo_module(<target> <alias> <module-name> <folder>): one shared library
# made of every source below <folder>. The module name tags log records of
# code in that folder and names the module that registers types.
# EXCLUDE <regex> leaves out sources that another target builds.
function(velmo_module target alias module_name folder)
  cmake_parse_arguments(VM "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(VM_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${VM_EXCLUDE}")
  endif()
  add_library(${target} SHARED ${sources})
  add_library(velmo::${alias} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/velmo>)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${alias})
  velmo_library_version(${target})
  # Calls from a library into its own functions are bound when it is linked,
  # not looked up by the loader at every start. Data (static state) is still
  # looked up, so a game module shares one copy of it.
  target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
  # Only what the headers mark with the library's export macro (Export.h) is
  # exported; the rest, inline code included, binds inside the library.
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Relative, as the compiler writes source paths (-ffile-prefix-map).
  file(RELATIVE_PATH src_dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    VELMO_MODULE_NAME="${module_name}"
    VELMO_MODULE_SRC_DIR="${src_dir}/")
  velmo_warnings(${target})
  velmo_unity_build(${target})
endfunction()

# velmo_unity_build(target): the target's sources compiled eight to a
# translation unit. A source's time goes on instantiating and optimising the
# same templates (fmt, Asio, GoogleTest, the framework's headers) that its
# neighbours instantiate too, not on parsing (a precompiled header saved 4%);
# batches share that work (the libraries and programs: 436 s of CPU instead of
# 900 s; four stage tests: 23 s instead of 34 s). File-local names must
# therefore differ between the sources of a target. VELMO_UNITY=OFF compiles
# one source at a time (to find what a batch hides, such as a missing include).
option(VELMO_UNITY "Unity (batched) builds of the libraries, programs and test suites" ON)
function(velmo_unity_build target)
  if(NOT VELMO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
  # GCC takes a source included into a batch for a header, and a type in an
  # anonymous namespace there for a fault that only headers can have.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# velmo_test_unity_build(target): a suite's unity build. Sources that define a
# fuzz entry point stay on their own, and so do those named in
# VELMO_TEST_UNITY_ALONE (tests/CMakeLists.txt: their file-local names clash
# with a neighbour's).
function(velmo_test_unity_build target)
  velmo_unity_build(${target})
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME)
    if(src MATCHES "FuzzTest\\.cpp$" OR name IN_LIST VELMO_TEST_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# velmo_test_suite(<target> <folder> <libs...>): one GoogleTest executable
# per module, made of every test source in the folder.
function(velmo_test_suite target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # fixtures/ holds programs and modules the tests start or load, built on their own.
  list(FILTER sources EXCLUDE REGEX "/fixtures/")
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    VELMO_MODULE_NAME="${target}"
    VELMO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  velmo_warnings(${target})
  velmo_test_unity_build(${target})
  # NO_PRETTY_VALUES: a parameter's printed value (often raw bytes) is not part of the name.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()
