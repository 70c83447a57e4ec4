# Each folder of the library is one layer: an object library that links only to the layers below
# it, so a codec library's headers reach only the layer that calls it. libzendrafix.so is made of
# every layer's objects. The include rule between folders is the README's layout table, which
# scripts/check-layers enforces; every layer waits for that check, so an include that points up
# stops the build before anything compiles.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(zdx_check_layers
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers
  COMMENT "Checking that includes point only down the layers" VERBATIM)

# The sanitizer builds compile each layer as a few large files: the standard library's and the
# codecs' headers are read once per batch of eight files instead of once per file. Files whose
# file-local helpers share a name with another file's compile on their own.
option(ZDX_UNITY_LAYERS "Compile the library's layers as unity files" OFF)
set_source_files_properties(
  decoders/dec_opus.cpp decoders/dec_wma.cpp formats/flac_frame_header.cpp formats/mp3_frames.cpp
  formats/mp4_edit_list.cpp formats/sniff.cpp formats/wav_header.cpp control/quillon.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# gcc spends most of a library or command file's time parsing the standard headers (C++20's
# <algorithm> and <chrono> alone take seconds): in gcc's build, where the layers compile file by
# file, those files share one precompiled header of the common standard headers (the sanitizer
# builds compile the layers as unity files with clang). It holds no header of this project, so a
# file that leaves out one of ours still fails. Its own target defines nothing: gcc refuses a
# header made with a definition that the file using it lacks, not one made without.
set(ZDX_STD_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint>
  <cstdio> <cstring> <filesystem> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <system_error> <thread> <utility> <vector>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ZDX_UNITY_LAYERS)
  set(ZDX_STD_PCH ON)
  file(WRITE ${PROJECT_BINARY_DIR}/zdx_std_pch.cpp "")
  add_library(zdx_std_pch OBJECT ${PROJECT_BINARY_DIR}/zdx_std_pch.cpp)
  set_target_properties(zdx_std_pch PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(zdx_std_pch PRIVATE zdx_warnings)
  target_precompile_headers(zdx_std_pch PRIVATE ${ZDX_STD_HEADERS})
else()
  set(ZDX_STD_PCH OFF)
endif()

# zdx_layer(<folder> [BELOW <lower folders>...] [LIBS <libraries>...])
function(zdx_layer folder)
  cmake_parse_arguments(L "" "" "BELOW;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(target zdx_${folder})
  add_library(${target} OBJECT ${sources})
  add_dependencies(${target} zdx_check_layers)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  foreach(below ${L_BELOW})
    target_link_libraries(${target} PUBLIC zdx_${below})
  endforeach()
  target_link_libraries(${target} PRIVATE zdx_warnings ${L_LIBS})
  if(ZDX_FUZZ)
    target_compile_options(${target} PRIVATE ${ZDX_FUZZ_COVERAGE_FLAGS})
  endif()
  if(ZDX_UNITY_LAYERS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
  if(ZDX_STD_PCH)
    target_precompile_headers(${target} REUSE_FROM zdx_std_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZDX_LAYERS ${target})
endfunction()

# FFmpeg is opened on first use (ffmpeg/lazy_libav.cpp): its layers see the headers and link none.
add_library(zdx_ffmpeg_headers INTERFACE)
foreach(av avformat avcodec avutil)
  target_include_directories(zdx_ffmpeg_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:zdx::${av},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
