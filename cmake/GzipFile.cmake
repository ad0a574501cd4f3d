# cmake -DIN=<file> -DOUT=<file.gz> -DGZIP=<gzip> -P GzipFile.cmake
# Compresses IN into OUT the way packages ship manual pages: best compression,
# no name or time stamp inside, so the same page always gives the same bytes.
execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}.part" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "gzip failed on ${IN}: ${result}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
