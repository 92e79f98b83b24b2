# Building a game module and the install folder the client boots.
#
#   velmo_add_game_module(<target> [NAME <module-name>] [OUTPUT_NAME <file-stem>] <sources>...)
#     A hot-update module: a shared object named <file-stem>.dll.bytes
#     (default Assembly-Update) linked against the framework. NAME (default
#     Assembly-Logic, the game-logic module in which plug-ins are found) tags
#     the module's log records and names the module its types register under.
#     Linked with -Wl,--no-undefined: a symbol neither the module nor the
#     framework defines is a link error.
#     The module can be unloaded again (no unique symbols), for live reload.
#
#   velmo_pack_install(<target> MODULE <module-target> CONTENT <folder> OUTPUT <folder>
#                      [CHANNEL <name>] [VERSION <x.y.z>] [PLATFORMS <p>...]
#                      [FILES <bundle>/<name>=<file>...] [DEBUG_FILE <file>] [SIGNING_KEY <file>])
#     A target that packs an install folder: "platform_config", "version_config",
#     the module and the framework's metadata under dlls/<platform>/, and one
#     asset bundle per sub-folder of CONTENT under assetbundles/<platform>/assets/.
#     A file "<bundle>.deps" beside a bundle folder lists the bundles it needs,
#     one per line. FILES adds files from elsewhere (a font of the system, a
#     generated image) to a bundle as if they were in its folder.
#     The module ships stripped of its debug information; the debug part is
#     written to DEBUG_FILE (default: the built module's path + ".debug"),
#     never into the install folder, for `velmo-tool symbolize`. SIGNING_KEY
#     (a key of `velmo-tool module keygen`) signs the stripped bytes shipped.

set(VELMO_PACK_INSTALL_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VelmoPackInstall.cmake)

function(velmo_add_game_module target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;OUTPUT_NAME" "SOURCES")
  if(NOT ARG_NAME)
    set(ARG_NAME Assembly-Logic)
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME Assembly-Update)
  endif()
  add_library(${target} MODULE ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE velmo::boot velmo::stage velmo::lite velmo::host)
  # Every symbol must come from the module or the framework: an undefined one
  # fails here with its readable name, not at boot with a mangled one.
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  target_compile_definitions(${target} PRIVATE VELMO_MODULE_NAME="${ARG_NAME}")
  # GCC marks inline and template statics as unique symbols, which the loader
  # never unloads; without them a reloaded module really leaves the process.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME} SUFFIX ".dll.bytes")
endfunction()

function(velmo_pack_install target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "MODULE;CONTENT;OUTPUT;CHANNEL;VERSION;DEBUG_FILE;SIGNING_KEY"
    "PLATFORMS;FILES")
  foreach(required MODULE CONTENT OUTPUT)
    if(NOT ARG_${required})
      message(FATAL_ERROR "velmo_pack_install(${target}) needs ${required}")
    endif()
  endforeach()
  if(NOT ARG_CHANNEL)
    set(ARG_CHANNEL debug)
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION 1.0.0)
  endif()
  if(NOT ARG_PLATFORMS)
    set(ARG_PLATFORMS android ios webgl)
  endif()
  get_filename_component(content "${ARG_CONTENT}" ABSOLUTE)
  get_filename_component(out "${ARG_OUTPUT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  string(REPLACE ";" "," platforms "${ARG_PLATFORMS}")
  file(GLOB_RECURSE content_files CONFIGURE_DEPENDS ${content}/*)
  set(extra_files "")
  foreach(entry ${ARG_FILES})
    if(NOT entry MATCHES "^[^/=]+/[^/=]+=.+$")
      message(FATAL_ERROR "velmo_pack_install(${target}): FILES entries are <bundle>/<name>=<file>, not ${entry}")
    endif()
    string(REGEX REPLACE "^[^=]+=" "" path "${entry}")
    list(APPEND content_files ${path})
  endforeach()
  string(REPLACE ";" "|" extra_files "${ARG_FILES}")
  set(byproducts "")
  if(ARG_DEBUG_FILE)
    get_filename_component(debug_file "${ARG_DEBUG_FILE}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
    set(byproducts ${debug_file})
  else()
    set(debug_file "$<TARGET_FILE:${ARG_MODULE}>.debug")
  endif()
  set(key_deps "")
  if(ARG_SIGNING_KEY)
    get_filename_component(ARG_SIGNING_KEY "${ARG_SIGNING_KEY}" ABSOLUTE)
    set(key_deps ${ARG_SIGNING_KEY})
  endif()
  set(objcopy "${CMAKE_OBJCOPY}")
  if(NOT objcopy)
    set(objcopy objcopy)
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:velmo::velmo-tool> -DMODULE=$<TARGET_FILE:${ARG_MODULE}>
            -DSRC=${content} -DOUT=${out} -DCHANNEL=${ARG_CHANNEL} -DVERSION=${ARG_VERSION}
            -DPLATFORMS=${platforms} "-DFILES=${extra_files}" -DOBJCOPY=${objcopy} -DDEBUG_FILE=${debug_file}
            -DSIGNING_KEY=${ARG_SIGNING_KEY} -P ${VELMO_PACK_INSTALL_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    BYPRODUCTS ${byproducts}
    DEPENDS velmo::velmo-tool ${ARG_MODULE} ${content_files} ${key_deps} ${VELMO_PACK_INSTALL_SCRIPT}
    COMMENT "Packing the install folder ${out}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
