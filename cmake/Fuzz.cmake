# The fuzz build. libFuzzer steers by the coverage counters of the code it runs, so the library's
# own objects must carry them, not only the fuzz targets: every layer is compiled with
# ZDX_FUZZ_COVERAGE_FLAGS (see zdx_layer), the whole build with AddressSanitizer and UBSan, and
# with asserts on whatever the build type says. fuzz/CMakeLists.txt checks the result: a fuzz
# target that does not see a decoder's function fails the build.
if(ZDX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZDX_FUZZ needs clang: CC=clang CXX=clang++ cmake ... (or scripts/fuzz)")
  endif()
  set(ZDX_FUZZ_COVERAGE_FLAGS -fsanitize=fuzzer-no-link CACHE STRING
    "Coverage instrumentation of the library's layers in the fuzz build")
  set(ZDX_SANITIZE ON)
  add_compile_options(-UNDEBUG)
endif()
