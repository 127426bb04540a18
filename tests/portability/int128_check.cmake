# The compiler's 128-bit integers exist only on 64-bit targets: the library's sources name them
# through platform/wide_int.h alone (UInt128, Int128), which has a portable form for the others.
# Usage: cmake -DROOT=<source dir> -P int128_check.cmake
cmake_minimum_required(VERSION 3.22)
file(GLOB_RECURSE sources ${ROOT}/platform/*.cpp ${ROOT}/platform/*.h ${ROOT}/orvane/*.cpp ${ROOT}/orvane/*.h
     ${ROOT}/include/*.h)
set(found "")
foreach(source ${sources})
  if(source MATCHES "/platform/wide_int\\.h$")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "__int128|__uint128")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${ROOT} ${source})
    string(STRIP "${line}" line)
    list(APPEND found "${name}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "__int128 outside platform/wide_int.h (use UInt128 or Int128):\n  ${listed}")
endif()
message(STATUS "no __int128 outside platform/wide_int.h")
