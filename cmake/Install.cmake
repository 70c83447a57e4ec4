# What `cmake --install` ships for other programs: the library with its SONAME, the public headers
# (include/zendrafix/ and nothing else), a pkg-config file and a CMake package; for people, the
# documentation and the example in share/doc/zendrafix. The command installs itself with its man
# pages and completions (cli/), the window with its desktop entry and metainfo (app/), the SMAF
# plug-ins in lib/zendrafix/plugins (plugins/).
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

# The documentation, and the example as a program of one's own builds it (cmake -S <this folder>).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/cluster.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/convert.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
