# Install and export: headers under include/velmo (so the same include lines
# work), the four libraries, the client and the tool, and a package that
# game-module projects load with find_package(Velmo).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmo)

install(TARGETS velmo_host velmo_lite velmo_stage velmo_boot velmo_testkit
  EXPORT VelmoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# (Their include folder is in each target's INSTALL_INTERFACE, so it is not repeated here.)
# The web transport, which velmo_host opens from its own folder on the first remote request.
# Nothing links against it, so no unversioned link is installed.
install(TARGETS velmo_host_curl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS velmo-client velmo-tool EXPORT VelmoTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed programs find the libraries one folder up; in the build tree they sit beside them.
set_target_properties(velmo-client velmo-tool PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

foreach(dir host velmo_lite velmo_stage boot testkit)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmo
    FILES_MATCHING PATTERN "*.h" PATTERN "CMakeLists.txt" EXCLUDE
    # Needs SDL's headers; used only inside velmo_host.
    PATTERN "SdlLibrary.h" EXCLUDE)
endforeach()

install(EXPORT VelmoTargets NAMESPACE velmo:: DESTINATION ${VELMO_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelmoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VelmoConfig.cmake INSTALL_DESTINATION ${VELMO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VelmoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VelmoConfig.cmake ${CMAKE_BINARY_DIR}/VelmoConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VelmoGameModule.cmake ${PROJECT_SOURCE_DIR}/cmake/VelmoPackInstall.cmake
  DESTINATION ${VELMO_INSTALL_CMAKEDIR})
# The module template that `velmo new-module` copies.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/templates/module/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/module-template)
