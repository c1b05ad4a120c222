# `cpack -G DEB` in the build folder makes the Debian packages of what
# data/CMakeLists.txt installs, one per component, their dependencies read
# from the binaries: kelvane-cli (tovik-cli, no Qt, for servers too) and
# kelvane (the window, on top of kelvane-cli).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvane developers <kelvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair damaged ZIP archives and self-extracting files")
set(kelvane_about
  "Kelvane repairs damaged ZIP archives and ZIP self-extracting files:
cut-off downloads, backups whose central directory is gone, setup files
with a few bad sectors. It reads the damaged file byte by byte looking for
local file headers, copies every entry it can read into a new archive and
writes a fresh central directory for them. Options fill missing sizes and
CRCs from the surviving records, re-verify each entry by decompressing it,
and rebuild entries whose headers were destroyed.
.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET tovik)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()

set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVANE_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the binaries: libbz2, liblzma and libzstd,
# which decode the bzip2, LZMA, xz and Zstandard entries, and Qt 6 for the
# window only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME kelvane-cli)
# CPack puts the summary above each component's description.
set(CPACK_COMPONENT_CLI_DESCRIPTION "${kelvane_about}
This package holds tovik-cli, the command-line front end, with its manual
page and bash completion. It needs no graphical libraries.")
# LZMA entries need the LZMA1 decoder that takes the declared size and an
# optional end marker, which liblzma has had since 5.4; shlibdeps, reading
# symbols only, would accept an older one.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "liblzma5 (>= 5.4.0)")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME kelvane)
set(CPACK_COMPONENT_GUI_DESCRIPTION "${kelvane_about}
This package holds tovik, the repair program's window; the command line
comes with kelvane-cli.")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS
    "kelvane-cli (= ${PROJECT_VERSION}-${KELVANE_DEB_RELEASE}), liblzma5 (>= 5.4.0)")
# Help opens the manual in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS xdg-utils)

include(CPack)
