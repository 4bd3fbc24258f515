# cpack -G ZIP into a scratch directory, then the zip unpacked as a Windows
# sysop does ("Extract All": the one top folder, renamed to the door folder
# of the sysop's naming). There: its files, CR LF line ends in every text
# file, a 64-bit Windows program that needs no DLL but Windows' own, which
# runs (under Wine) and finds the sample configurations fit to run.
#   cmake -DBUILD_DIR=<build> -DCPACK=<cpack> -DSCRATCH=<dir> -DVERSION=<x.y.z>
#         -DOBJDUMP=<objdump for the target> -DEMULATOR=<wine wrapper> -P zip_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CPACK} -G ZIP -B ${SCRATCH} WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G ZIP failed: ${rc}\n${out}")
endif()
set(door ovend-${VERSION}-windows-x86_64)
set(zip ${SCRATCH}/${door}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${door}.zip in ${SCRATCH}")
endif()

set(unpacked ${SCRATCH}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake -E tar xf ${zip}: ${rc}")
endif()
# Every member lies in the one top folder ${door}.
file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
if(NOT top STREQUAL door)
  message(FATAL_ERROR "the zip's top level holds ${top}, not ${door} alone")
endif()
set(dir ${SCRATCH}/doors/ovend)
file(MAKE_DIRECTORY ${SCRATCH}/doors)
file(RENAME ${unpacked}/${door} ${dir})

file(GLOB_RECURSE got RELATIVE ${dir} LIST_DIRECTORIES false ${dir}/*)
list(SORT got)
set(want ACT10.SID ACT25.SID MYPROG.LST OVEND.CFG.sample README.txt access.txt ovend.exe
  ovend.txt samples/NODE1.CFG samples/ovend.bat)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "the door folder holds\n  ${got}\nnot\n  ${want}")
endif()
if(NOT IS_DIRECTORY ${dir}/DISPLAY)
  message(FATAL_ERROR "the door folder has no DISPLAY folder")
endif()

# Text for Windows: every line ends in CR LF.
foreach(f README.txt ovend.txt OVEND.CFG.sample access.txt samples/NODE1.CFG samples/ovend.bat)
  # Byte by byte (file(READ) as text would not show a CR): each byte as two
  # hex digits and a blank, CR LF pairs taken out, no CR or LF left.
  file(READ ${dir}/${f} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  string(REPLACE "0d 0a " "" bare " ${bytes}")
  if(hex STREQUAL "" OR bare MATCHES " 0[ad] ")
    message(FATAL_ERROR "${f} is empty or has a line that does not end in CR LF")
  endif()
endforeach()
# The README is the sysop's guide, with its Windows section; the man page
# is the reference, as text without overstriking.
file(READ ${dir}/README.txt readme)
file(READ ${dir}/ovend.txt man)
if(NOT readme MATCHES "\n### On Windows\n" OR readme MATCHES "<!-- source tree")
  message(FATAL_ERROR "README.txt is not the sysop's guide with its section for Windows")
endif()
string(ASCII 8 backspace)
string(ASCII 27 escape)
string(FIND "${man}" "${backspace}" at_backspace)
string(FIND "${man}" "${escape}" at_escape)
if(NOT man MATCHES "^OVEND\\(1\\)" OR NOT man MATCHES "\nSYNOPSIS\n" OR
    NOT at_backspace EQUAL -1 OR NOT at_escape EQUAL -1)
  message(FATAL_ERROR "ovend.txt is not the man page as plain text")
endif()

# A 64-bit Windows program whose DLLs are all Windows' own: none of the
# compiler's runtime (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll), none outside the system.
execute_process(COMMAND ${OBJDUMP} -p ${dir}/ovend.exe OUTPUT_VARIABLE pe RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT pe MATCHES "file format pei-x86-64")
  message(FATAL_ERROR "ovend.exe is not a 64-bit Windows program: ${rc}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${pe}")
foreach(line ${dlls})
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|user32|advapi32|ws2_32|bcrypt|msvcrt|shell32|ntdll|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "ovend.exe needs ${dll}, which is not Windows' own")
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ${dir}/ovend.exe --version OUTPUT_VARIABLE out
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^ovend ${VERSION} ")
  message(FATAL_ERROR "the packaged ovend.exe --version: ${rc} ${out}")
endif()

# Both sample configurations, as a sysop copies them beside ovend.exe: the
# door can run (the drop files' folders appear when the BBS writes them:
# warnings).
file(COPY ${dir}/samples/NODE1.CFG DESTINATION ${dir})
foreach(config OVEND.CFG.sample NODE1.CFG)
  execute_process(COMMAND ${EMULATOR} ${dir}/ovend.exe --check ${config} WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "The door can run" OR out MATCHES "\nPROBLEM")
    message(FATAL_ERROR "ovend.exe --check ${config} in the door folder: ${rc}\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
