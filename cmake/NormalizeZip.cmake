# Run by CPack once the ZIP is made (CPACK_POST_BUILD_SCRIPTS): the archive
# is rewritten with sorted entries and the commit's time, since the archiver
# stores each file's change time, and its checksum is written anew.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  execute_process(COMMAND python3 ${CPACK_TARVOK_SOURCE_DIR}/tools/normalize-zip.py ${package}
                          ${CPACK_TARVOK_SOURCE_DATE_EPOCH}
                  RESULT_VARIABLE normalized)
  if(NOT normalized EQUAL 0)
    # No ZIP that is not normalized, and no checksum, is left.
    file(REMOVE ${package} ${package}.sha256)
    message(FATAL_ERROR "${package}: could not be normalized (see above); removed")
  endif()
  file(SHA256 ${package} hash)
  get_filename_component(name ${package} NAME)
  file(WRITE ${package}.sha256 "${hash}  ${name}\n")
endforeach()
