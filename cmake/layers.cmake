# The code is built in layers, each a library of its own:
#
#   platform  <-  zipformat, streams, zipcore  <-  engine  <-  the programs
#
# A layer's sources include headers as "<folder>/<name>.h". Each target sees
# its own folder and, through what it links, the folders of the layers below
# it, and no others: an include that runs up a layer does not build.
#
#   kelvane_layer_headers(<target> <folder under src/>)
#
# gives <target> its folder through a link in the build tree, so that the
# include root holds that folder alone.
function(kelvane_layer_headers target folder)
  set(root "${PROJECT_BINARY_DIR}/layers/${folder}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# The warnings our code is built with, carried by the lowest layer to
# everything built on it. Clang builds the fuzz targets: flags only GCC knows
# are given to GCC alone.
add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op -Wduplicated-cond>)
