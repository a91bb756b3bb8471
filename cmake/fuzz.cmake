# The fuzzing build (scripts/fuzz): g++ with the sanitizers and trace-pc coverage, the fuzz_<name>
# programs linked to clang's libFuzzer runtime (Debian's libclang-rt-14-dev).
include_guard(GLOBAL)

option(ORVANE_FUZZ "Build the libFuzzer programs of fuzz/ (with ORVANE_SANITIZE)" OFF)

if(ORVANE_FUZZ)
  if(NOT ORVANE_SANITIZE)
    message(FATAL_ERROR "ORVANE_FUZZ needs ORVANE_SANITIZE")
  endif()
  # g++ has no trace-pc-guard; fuzz/coverage.cpp turns trace-pc into libFuzzer's counters.
  add_compile_options(-fsanitize-coverage=trace-pc,trace-cmp)
  set(libfuzzer_dirs /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux /usr/lib/llvm-14/lib/clang/14/lib/linux)
  # libFuzzer's own trace-pc handler only refuses to run: copies with it weak let ours stand. The
  # programs that are not fuzzers (seeds, replays) link the runtime without its main.
  foreach(kind fuzzer fuzzer_no_main)
    find_file(ORVANE_LIB${kind} libclang_rt.${kind}-x86_64.a PATHS ${libfuzzer_dirs} REQUIRED NO_DEFAULT_PATH)
    set(ORVANE_LIB${kind}_WEAK ${CMAKE_BINARY_DIR}/lib${kind}-trace-pc-weak.a)
    add_custom_command(OUTPUT ${ORVANE_LIB${kind}_WEAK}
      COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=__sanitizer_cov_trace_pc ${ORVANE_LIB${kind}} ${ORVANE_LIB${kind}_WEAK}
      DEPENDS ${ORVANE_LIB${kind}} VERBATIM)
  endforeach()
  add_custom_target(orvane_libfuzzer DEPENDS ${ORVANE_LIBfuzzer_WEAK} ${ORVANE_LIBfuzzer_no_main_WEAK})
endif()
