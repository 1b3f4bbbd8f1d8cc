# Run by CPack once it has staged the files (CPACK_PRE_BUILD_SCRIPTS): every
# staged file and directory gets the commit's time, so that the archive's
# bytes do not depend on when or where it was built.
if(NOT DEFINED CPACK_TARVOK_SOURCE_DATE_EPOCH OR CPACK_TARVOK_SOURCE_DATE_EPOCH STREQUAL "")
  message(FATAL_ERROR "${CPACK_TARVOK_NO_EPOCH}")
endif()
execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d
                        @${CPACK_TARVOK_SOURCE_DATE_EPOCH} {} +
                COMMAND_ERROR_IS_FATAL ANY)
