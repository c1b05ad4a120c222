# The Windows programs, cross-built with mingw-w64 in a tree of their own,
# <build>/windows, whenever the cross compiler is installed: the
# self-extractor (wrenlet.exe), which the Linux programs carry as resource
# SFXPE 102, and tovik-cli.exe, which the Wine tests run. Without it
# the programs carry the Linux stub alone, and a damaged Windows program is
# refused rather than given a stub that cannot run there.
#
# Sets KELVANE_WINDOWS_STUB (the stripped stub), KELVANE_WINDOWS_TREE and
# the target wrenlet_windows_stub that makes them; leaves all unset without
# the compiler.
include(ExternalProject)

find_program(KELVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KELVANE_MINGW_STRIP x86_64-w64-mingw32-strip)
option(KELVANE_WINDOWS_STUB_BUILD "Cross-build the Windows self-extractor when mingw-w64 is installed" ON)
if(NOT KELVANE_WINDOWS_STUB_BUILD OR NOT KELVANE_MINGW_CXX OR NOT KELVANE_MINGW_STRIP)
  message(STATUS "Windows programs: not built (no mingw-w64 cross compiler)")
  return()
endif()

set(stub_tree "${CMAKE_BINARY_DIR}/windows")
set(KELVANE_WINDOWS_TREE "${stub_tree}")
set(KELVANE_WINDOWS_STUB "${CMAKE_BINARY_DIR}/resources/wrenlet-stripped.exe")
# Always run: the sub-build sees the sources itself and does nothing when
# nothing changed.
ExternalProject_Add(wrenlet_windows_stub
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${stub_tree}"
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=MinSizeRel
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    -DKELVANE_GUI=OFF -DKELVANE_TESTS=OFF
    -DKELVANE_HOST_MESSAGE_TABLES=$<TARGET_FILE:kelvane_make_message_tables>
  BUILD_COMMAND ${CMAKE_COMMAND} --build "${stub_tree}" --target wrenlet tovik-cli
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/resources"
  COMMAND ${KELVANE_MINGW_STRIP} -o "${KELVANE_WINDOWS_STUB}" "${stub_tree}/src/sfxui/wrenlet.exe"
  BUILD_BYPRODUCTS "${KELVANE_WINDOWS_STUB}" "${stub_tree}/src/cli/tovik-cli.exe"
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS kelvane_make_message_tables
  EXCLUDE_FROM_ALL ON)
message(STATUS "Windows programs: cross-built in ${stub_tree}")
