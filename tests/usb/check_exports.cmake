# Fails unless LIB exports exactly the five MorvaneUsb C functions and the
# C++ functions of morvane_link.hpp, nothing else (no internal helper, no
# symbol of the C++ library it uses).
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only -C ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(names "")
foreach(line ${lines})
  # "<address> <type> <name>[@@version]"; the version node itself has type A.
  if(NOT line MATCHES "^[0-9a-fA-F]* *[TtDdBbRrWwVvi] +(.*)$")
    continue()
  endif()
  set(n "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "@.*$" "" n "${n}")
  string(REGEX REPLACE "\\[abi:[a-z0-9]+\\]" "" n "${n}")
  string(REGEX REPLACE "\\(.*$" "" n "${n}")   # a C++ function's name without its parameters
  list(APPEND names "${n}")
endforeach()
list(SORT names)
set(expected CloseUSBDevice OpenUSBDevice ReadData SendCutterSetting WriteData
    morvane::describe morvane::lastOpenReport morvane::portState morvane::setLogHandler
    morvane::waitForReady)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
endif()
