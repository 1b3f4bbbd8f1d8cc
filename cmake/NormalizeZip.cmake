# Run by CPack once the ZIP is made (CPACK_POST_BUILD_SCRIPTS): the archive
# is rewritten with sorted entries and the commit's time, since the archiver
# stores each file's change time, and its checksum is written anew.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  execute_process(COMMAND python3 ${CPACK_TARVOK_SOURCE_DIR}/tools/normalize-zip.py ${package}
                          ${CPACK_TARVOK_SOURCE_DATE_EPOCH}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 ${package} hash)
  get_filename_component(name ${package} NAME)
  file(WRITE ${package}.sha256 "${hash}  ${name}\n")
endforeach()
