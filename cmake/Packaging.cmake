# On Windows a ZIP per architecture (`cpack --preset windows-i686` or
# `windows-x86_64` after that build), with its SHA-256 beside it. The Debian
# package is made by tools/make-deb.sh (the `deb` target), which builds it
# with dpkg-deb as a distribution would.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarvok and lensplit developers")
set(CPACK_PACKAGE_CONTACT "tarvok and lensplit developers <maintainers@tarvok-lensplit.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract containers (tarvok) and cut blobs by a split index (lensplit)")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# One time for every file of the ZIPs and the Debian package:
# SOURCE_DATE_EPOCH where it is set, else the time of the commit being built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TARVOK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE TARVOK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0)
    set(TARVOK_SOURCE_DATE_EPOCH "")
  endif()
endif()
# Only the packages need it: a tree without either builds, tests and
# installs, and its package targets say what is missing.
set(TARVOK_NO_EPOCH "The packages' file times come from SOURCE_DATE_EPOCH or, where it is unset, from the commit's time in git, and neither is available here: set SOURCE_DATE_EPOCH (seconds since 1970) to make the packages.")
if(NOT TARVOK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No time for the packages' files: the package targets need SOURCE_DATE_EPOCH")
  set(TARVOK_SOURCE_DATE_EPOCH "")
endif()
set(CPACK_TARVOK_SOURCE_DATE_EPOCH "${TARVOK_SOURCE_DATE_EPOCH}")
set(CPACK_TARVOK_NO_EPOCH "${TARVOK_NO_EPOCH}")
set(CPACK_TARVOK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StagedTimes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/NormalizeZip.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Stripped as they are linked (-s), since strip would give each program a
  # new time stamp.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_PACKAGE_CHECKSUM SHA256)
else()
  add_custom_target(deb COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TARVOK_SOURCE_DATE_EPOCH}
                            tools/make-deb.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}/build/package
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} USES_TERMINAL
                    COMMENT "The Debian package, in build/package")
  # Everything it packages is built first, whatever order the generator picks.
  add_dependencies(deb tarvok lensplit vok)
endif()

include(CPack)
