# Runs one of our programs as a newcomer would, in a fresh empty folder with its own temporary folder,
# and checks what it answers and that it leaves nothing behind:
#   cmake -DPROGRAM=<path> -DARG=<argument> -DEXPECT=help|refusal -DSCRATCH=<dir> -P check_program.cmake
# help: exit code 0 and a usage text. refusal: a non-zero exit code (not a crash) and a message that
# names the argument.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/work" "${SCRATCH}/tmp")
set(ENV{TMPDIR} "${SCRATCH}/tmp")
execute_process(COMMAND "${PROGRAM}" "${ARG}" WORKING_DIRECTORY "${SCRATCH}/work" TIMEOUT 120
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(EXPECT STREQUAL "help")
  if(NOT rc STREQUAL "0" OR NOT said MATCHES "[Uu]sage|--benchmark_filter")
    message(FATAL_ERROR "${PROGRAM} ${ARG}: exit ${rc}, no usage text:\n${said}")
  endif()
elseif(EXPECT STREQUAL "refusal")
  if(NOT rc MATCHES "^[0-9]+$" OR rc STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ${ARG}: exit ${rc}, expected a refusal:\n${said}")
  endif()
  string(FIND "${said}" "${ARG}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} ${ARG}: the message does not name the argument:\n${said}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be help or refusal")
endif()
foreach(place work tmp)
  file(GLOB_RECURSE left LIST_DIRECTORIES true "${SCRATCH}/${place}/*")
  if(left)
    message(FATAL_ERROR "${PROGRAM} ${ARG} left files behind: ${left}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
