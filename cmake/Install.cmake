# What `cmake --install` ships for other programs: the library with its SONAME, the public headers
# (include/zendrafix/ and nothing else), a pkg-config file and a CMake package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zendrafix EXPORT zendrafixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zendrafix
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT zendrafixTargets NAMESPACE zendrafix::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zendrafix)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zendrafixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zendrafixConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zendrafix)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zendrafixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zendrafixConfig.cmake
  ${PROJECT_BINARY_DIR}/zendrafixConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zendrafix)

# The prefix is found from where the .pc file lies, so a copy installed anywhere (--prefix) works.
file(RELATIVE_PATH ZDX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zendrafix.pc.in ${PROJECT_BINARY_DIR}/zendrafix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zendrafix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
