# velmo_soname(<var> <imported-target> <name>): the SONAME of the shared
# library lib<name> that <imported-target> links (libcrypto.so.3 for
# OpenSSL::Crypto crypto), for code that opens it with dlopen on first use.
# Read from the library the build found, so it always matches the headers.
function(velmo_soname var target name)
  # Read once per configure, however many libraries ask.
  get_property(known GLOBAL PROPERTY VELMO_SONAME_${name})
  if(known)
    set(${var} "${known}" PARENT_SCOPE)
    return()
  endif()
  set(candidates)
  foreach(prop IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
               IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION_DEBUG INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${prop})
    if(value)
      list(APPEND candidates ${value})
    endif()
  endforeach()
  set(file "")
  foreach(candidate IN LISTS candidates)
    get_filename_component(base "${candidate}" NAME)
    if(IS_ABSOLUTE "${candidate}" AND base MATCHES "^lib${name}\\.so")
      set(file "${candidate}")
      break()
    endif()
  endforeach()
  if(file STREQUAL "")
    message(FATAL_ERROR "No shared library lib${name} among the files of ${target}: ${candidates}")
  endif()
  if(NOT CMAKE_OBJDUMP)
    message(FATAL_ERROR "objdump is needed to read the SONAME of ${file}")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME[ \t]+([^ \t\r\n]+)")
    message(FATAL_ERROR "Cannot read the SONAME of ${file}")
  endif()
  set_property(GLOBAL PROPERTY VELMO_SONAME_${name} "${CMAKE_MATCH_1}")
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# velmo_lazy_library(<target> <define> <imported-target> <name>): <target>
# opens lib<name> on first use (support/LazyLibrary.h). It builds against the
# library's headers only, and <define> names the library's SONAME.
function(velmo_lazy_library target define imported name)
  velmo_soname(soname ${imported} ${name})
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE ${define}="${soname}")
endfunction()
