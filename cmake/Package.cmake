# A Debian package of everything `cmake --install` puts in place: `cpack -G DEB` in the build
# folder writes zendrafix_<version>_<arch>.deb. The library, the command and (with ZDX_APP) the
# window go in one package; the shared libraries they need become its Depends, computed by
# dpkg-shlibdeps from the programs and libraries themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zendrafix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Varnholt)
set(CPACK_PACKAGE_CONTACT "Varnholt <zendrafix@varnholt.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio bit-rate changer: library, command and window")
set(CPACK_PACKAGE_DESCRIPTION
  "Zendrafix converts audio files between WAV, MP3, Ogg Vorbis, AAC, MP4, AMR, MMF, WMA, FLAC and
Opus, changes their bit rate, sample rate, channels and volume, copies their tags and plays them.
This package holds the library libzendrafix.so.0 with its headers, the command zendrafix and the
window tallowmere.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # a package of a RelWithDebInfo build keeps what a debugger needs
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.varnholt.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs find the library in the package itself ($ORIGIN/../lib).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# FFmpeg is opened on first use (ffmpeg/lazy_libav.cpp), so neither program nor library names it;
# the SMAF plug-in links it, which is where dpkg-shlibdeps finds it (scripts/check-package fails
# if libavcodec ever drops out of Depends).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
