# A Debian package of the programs (`cpack --preset deb` after a release
# build), or on Windows a ZIP per architecture (`cpack --preset windows-i686`
# or `windows-x86_64` after that build), with its SHA-256 beside it.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarvok and lensplit developers")
set(CPACK_PACKAGE_CONTACT "tarvok and lensplit developers <maintainers@tarvok-lensplit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract containers (tarvok) and cut blobs by a split index (lensplit)")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary first; this is the long description that follows it.
set(CPACK_PACKAGE_DESCRIPTION
    "tarvok extracts every member of one or more container files into the
current directory, one report line per member, and confines each failure
to its own container. It never writes through a link or outside the
current directory.

lensplit cuts a blob B.dat into numbered pieces B.000, B.001, ... at the
end offsets stored in B.len, and tells its outcome by exit status.

Licence: MIT.")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_CHECKSUM SHA256)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
