# The browser build (FLOORLESS_BACKEND=web, configured with emscripten's
# toolchain by scripts/web): where Bullet and stb come from, and how the
# program becomes a page.

if(FLOORLESS_BACKEND STREQUAL "web" AND NOT EMSCRIPTEN)
  message(FATAL_ERROR "FLOORLESS_BACKEND=web builds with emscripten: run scripts/web")
endif()

set(FLOORLESS_BULLET_DIR "" CACHE PATH "Bullet compiled for the browser: src/ (headers) and libbullet.a")
if(NOT EXISTS "${FLOORLESS_BULLET_DIR}/libbullet.a")
  message(FATAL_ERROR "no libbullet.a in FLOORLESS_BULLET_DIR='${FLOORLESS_BULLET_DIR}': run scripts/web")
endif()
add_library(fl_bullet STATIC IMPORTED)
set_target_properties(fl_bullet PROPERTIES
  IMPORTED_LOCATION "${FLOORLESS_BULLET_DIR}/libbullet.a"
  INTERFACE_INCLUDE_DIRECTORIES "${FLOORLESS_BULLET_DIR}/src")
# Bullet's headers are not ours: no warnings from them.
set_target_properties(fl_bullet PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${FLOORLESS_BULLET_DIR}/src")

# stb is header-only; the system's copy is used through a root that holds
# nothing else, so no glibc header shadows emscripten's own.
set(FL_STB_ROOT ${FL_INCLUDE_ROOT}/stb-only)
file(MAKE_DIRECTORY ${FL_STB_ROOT})
file(CREATE_LINK /usr/include/stb ${FL_STB_ROOT}/stb SYMBOLIC)
include_directories(SYSTEM ${FL_STB_ROOT})
# What the toolchain's C++ library lacks (C++20 coroutines under their final names).
include_directories(SYSTEM ${CMAKE_SOURCE_DIR}/src/platform/web/compat)

set(FL_WEB_DIR ${CMAKE_SOURCE_DIR}/src/platform/web)

# The program: floorless.js and .wasm, which scripts/web puts together with
# index.html, the packed assets (floorless.data), the service worker, the
# manifest and the icons into the page (src/platform/web/page.py, which also
# packs the assets: the UI font cut to the characters the game draws,
# assets/web/DejaVuSans-Bold-subset.ttf, see src/platform/web/tools/, in the
# whole font's place, and not the page's own files in assets/web/). The
# program starts before the assets are in and mounts them itself
# (web_pre.js), hence the file system even without preloaded files.
function(floorless_web_page target)
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
    -sFORCE_FILESYSTEM=1
    -sEXPORTED_RUNTIME_METHODS=FS
    -sEXPORTED_FUNCTIONS=_main,_fl_web_audio_start,_fl_web_audio_mix,_fl_web_frame,_fl_web_time,_fl_web_set_turned,_fl_web_frames_drawn,_fl_web_context_restores,_fl_web_pixel_ratio
    -lidbfs.js -lwebsocket.js
    --pre-js ${FL_WEB_DIR}/web_pre.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${FL_WEB_DIR}/web_pre.js)
endfunction()

# clang 14 warns where GCC does not: the coroutine names above come from
# std::experimental, on purpose (see compat/coroutine).
set(FL_WARNING_EXCEPTIONS -Wno-deprecated-experimental-coroutine)

# A headless program for node (FLOORLESS_BACKEND=none under emscripten),
# with the machine's file system.
function(floorless_node_program target)
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB)
endfunction()
