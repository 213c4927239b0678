# Targets of our own, and the include roots that make their dependency rules
# hold: a header is included as "folder/name.h", and the only folders a
# target can see are its own and those of the targets it links. Each target
# gets a root under the build tree holding a link named after its folder, so
# an include of a folder it does not link fails to build.

set(FL_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

option(FLOORLESS_WERROR "Treat warnings in our own code as errors (CI builds)" OFF)

function(floorless_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter ${FL_WARNING_EXCEPTIONS})
  if(FLOORLESS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(floorless_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  floorless_warnings(${target})
endfunction()


# Makes `dir` includable as "name/..." by the target and whoever links it.
function(floorless_expose target dir name)
  set(root ${FL_INCLUDE_ROOT}/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Exposes only the headers directly in `dir` (as "<folder>/x.h"); the whole
# folder, subfolders included, stays visible to the target itself and to
# targets that add the "<target>-private" root (its backends).
function(floorless_expose_headers target dir)
  get_filename_component(name ${dir} NAME)
  set(root ${FL_INCLUDE_ROOT}/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  foreach(h ${headers})
    get_filename_component(f ${h} NAME)
    file(CREATE_LINK ${h} ${root}/${name}/${f} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  set(private ${FL_INCLUDE_ROOT}/${target}-private)
  file(MAKE_DIRECTORY ${private})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${private}/${name} SYMBOLIC)
  target_include_directories(${target} BEFORE PRIVATE ${private})
endfunction()

# A game folder src/<name>: its own target, seeing the folders it USES.
# Every folder it uses must be declared before it, so the folders stand in
# layers: a cycle cannot be written down without failing here.
function(floorless_game_folder name)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  foreach(used ${ARG_USES})
    if(NOT TARGET ${used})
      message(FATAL_ERROR "game folder '${name}' uses '${used}', which is not declared before it: "
                          "the game folders must stand in layers, each using only those below")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  floorless_library(${name} SOURCES ${sources})
  floorless_expose(${name} src/${name} ${name})
  target_link_libraries(${name} PUBLIC ${ARG_USES})
endfunction()
