# Dumps the shoreline of the sea (GSHHG level 1: lakes and the Caspian count as land) as GMT's
# multi-segment text, under a temporary name renamed into place:
#   cmake -DGMT=<gmt> -DRESOLUTION=h -DOUT=<file> -P shore.cmake
execute_process(COMMAND "${GMT}" coast -D${RESOLUTION} -Rd -M -W -A0/1/1 --GMT_HISTORY=false
                OUTPUT_FILE "${OUT}.part" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "gmt coast failed (${rc}): ${err}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
