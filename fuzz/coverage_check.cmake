# cmake -DFUZZER=<fuzz target> -DSEED=<input> -DFUNCTION=<qualified name> -DSTAMP=<file>
#   -P coverage_check.cmake
# Runs the target once over the seed and asks libFuzzer which functions the run covered (their
# names come from llvm-symbolizer). The function comes from the library's layer objects: when it is
# missing, they carry no coverage counters and the fuzzer would be blind to it.
find_program(SYMBOLIZER NAMES llvm-symbolizer llvm-symbolizer-14)
if(NOT SYMBOLIZER)
  message(FATAL_ERROR "coverage check: llvm-symbolizer not found (Debian package llvm)")
endif()
get_filename_component(stamp_dir ${STAMP} DIRECTORY)
set(work ${stamp_dir}/coverage_check.d)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(COPY ${SEED} DESTINATION ${work})
set(ENV{ASAN_SYMBOLIZER_PATH} ${SYMBOLIZER})
execute_process(COMMAND ${FUZZER} -runs=0 -print_coverage=1 ${work}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${work})
string(FIND "${out}" " ${FUNCTION}(" at)
string(REGEX MATCH "Loaded [0-9]+ modules +\\([0-9]+ inline 8-bit counters\\)" modules "${out}")
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "coverage check: ${FUZZER} ran ${SEED} without reaching ${FUNCTION} in "
    "the library (exit ${rc}; ${modules}). The library was built without coverage counters: "
    "configure with -DZDX_FUZZ=ON and leave ZDX_FUZZ_COVERAGE_FLAGS at -fsanitize=fuzzer-no-link.")
endif()
message(STATUS "coverage check: ${FUNCTION} is covered (${modules})")
file(TOUCH ${STAMP})
