# The door directory of the Windows release zip: ovend.exe beside the
# sysop's README and the man page as plain text, the general sample
# configuration and what it names (so that it checks clean as unpacked),
# and samples\ for Windows hosts (node 1's DOOR32.SYS configuration, the
# batch file). Every text file has CR LF line ends, as Windows' editors
# expect. Included by the top CMakeLists.txt in a Windows build.
set(OVEND_WINDOWS_DOOR_DIR ${CMAKE_BINARY_DIR}/windows-door)
file(MAKE_DIRECTORY ${OVEND_WINDOWS_DOOR_DIR})

function(ovend_write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

# The README as the packages install it (made by the top CMakeLists.txt).
ovend_write_crlf(${OVEND_WINDOWS_DOOR_DIR}/README.txt "${OVEND_README}")

# The man page as text: no overstriking or escape sequences, no hyphenated
# words, UTF-8 for the few characters beyond ASCII.
find_program(OVEND_GROFF groff REQUIRED)
execute_process(COMMAND ${OVEND_GROFF} -man -Tutf8 -P-cbou -rHY=0 ${CMAKE_BINARY_DIR}/ovend.1
  OUTPUT_VARIABLE man_text ERROR_VARIABLE man_errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT man_errors STREQUAL "")
  message(FATAL_ERROR "groff could not set ovend.1 as text: ${rc}\n${man_errors}")
endif()
ovend_write_crlf(${OVEND_WINDOWS_DOOR_DIR}/ovend.txt "${man_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/ovend.1.in)

install(FILES ${OVEND_WINDOWS_DOOR_DIR}/README.txt ${OVEND_WINDOWS_DOOR_DIR}/ovend.txt
  dist/OVEND.CFG.sample dist/ACT10.SID dist/ACT25.SID dist/MYPROG.LST dist/access.txt
  DESTINATION . COMPONENT door EXCLUDE_FROM_ALL)
install(DIRECTORY DESTINATION DISPLAY COMPONENT door EXCLUDE_FROM_ALL)
install(FILES dist/windows/NODE1.CFG dist/windows/ovend.bat DESTINATION samples COMPONENT door
  EXCLUDE_FROM_ALL)
