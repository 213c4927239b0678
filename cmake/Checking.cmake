# Checking builds, each in a build folder of its own (scripts/soak, scripts/fuzz):
# FLOORLESS_SANITIZE builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, any report fatal; FLOORLESS_FUZZ (clang) adds
# libFuzzer's coverage to everything and builds the fuzz targets in fuzz/.
option(FLOORLESS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(FLOORLESS_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(FLOORLESS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(FLOORLESS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FLOORLESS_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # clang 14 cannot emit the function-type check beside coverage in a
  # coroutine ("cannot represent a difference across sections").
  if(FLOORLESS_SANITIZE)
    add_compile_options(-fno-sanitize=function)
  endif()
endif()
