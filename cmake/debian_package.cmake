# `cpack -G DEB` in the build folder makes the Debian package of what
# data/CMakeLists.txt installs, its dependencies read from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvane developers <kelvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair damaged ZIP archives and self-extracting files")
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvane repairs damaged ZIP archives and ZIP self-extracting files:
cut-off downloads, backups whose central directory is gone, setup files
with a few bad sectors. It reads the damaged file byte by byte looking for
local file headers, copies every entry it can read into a new archive and
writes a fresh central directory for them. Options fill missing sizes and
CRCs from the surviving records, re-verify each entry by decompressing it,
and rebuild entries whose headers were destroyed.
.
This package holds tovik, the repair program's window, and tovik-cli, its
command-line front end.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVANE_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the binaries: Qt 6, and libbz2, liblzma and
# libzstd, which decode the bzip2, LZMA, xz and Zstandard entries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# LZMA entries need the LZMA1 decoder that takes the declared size and an
# optional end marker, which liblzma has had since 5.4; shlibdeps, reading
# symbols only, would accept an older one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblzma5 (>= 5.4.0)")

include(CPack)
