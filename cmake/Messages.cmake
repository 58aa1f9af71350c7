# The message catalogue: config/<language>/messages/*.txt is the one source of
# message texts. It is copied into the staged tree, and the named constants
# that the code uses are generated from it (a "# NAME" line names the message
# on the next line).
set(VORQUAL_MSG_SRC_DIR ${CMAKE_SOURCE_DIR}/config/english/messages)
set(VORQUAL_MSG_STAGE_DIR ${VORQUAL_STAGE}/config/english/messages)
set(VORQUAL_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(GLOB VORQUAL_MSG_FILES CONFIGURE_DEPENDS ${VORQUAL_MSG_SRC_DIR}/*.txt)

set(VORQUAL_MSGNO_H ${VORQUAL_GEN_DIR}/vorqual/dlmsgno.h)
add_custom_command(
  OUTPUT ${VORQUAL_MSGNO_H}
  COMMAND ${CMAKE_COMMAND} -DMSG_DIR=${VORQUAL_MSG_SRC_DIR} -DOUT=${VORQUAL_MSGNO_H}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenMsgNo.cmake
  DEPENDS ${VORQUAL_MSG_FILES} ${CMAKE_SOURCE_DIR}/cmake/GenMsgNo.cmake
  COMMENT "Generating message numbers")

set(_staged)
foreach(f ${VORQUAL_MSG_FILES})
  get_filename_component(n ${f} NAME)
  add_custom_command(OUTPUT ${VORQUAL_MSG_STAGE_DIR}/${n}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORQUAL_MSG_STAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${VORQUAL_MSG_STAGE_DIR}/${n}
    DEPENDS ${f})
  list(APPEND _staged ${VORQUAL_MSG_STAGE_DIR}/${n})
endforeach()
add_custom_target(vorqual_messages ALL DEPENDS ${VORQUAL_MSGNO_H} ${_staged})
