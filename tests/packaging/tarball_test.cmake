# cpack -G TGZ into a scratch directory, then the tarball installed as the
# README tells a sysop: unpacked with --strip-components=1 into a door
# directory of the sysop's naming. There: its files, the installer's fields
# for Synchronet, the program itself (in a build with the static runtime,
# the system libraries it needs), and the sample configuration checked as
# it stands.
#   cmake -DBUILD_DIR=<build> -DCPACK=<cpack> -DSCRATCH=<dir> -DVERSION=<x.y.z> -DARCH=<arch>
#         -DSTATIC_RUNTIME=<ON|OFF> [-DEMULATOR=<qemu-user program>] -P tarball_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CPACK} -G TGZ -B ${SCRATCH} WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G TGZ failed: ${rc}\n${out}")
endif()
set(door ovend-${VERSION}-linux-${ARCH})
set(tarball ${SCRATCH}/${door}.tar.gz)
if(NOT EXISTS ${tarball})
  message(FATAL_ERROR "no ${door}.tar.gz in ${SCRATCH}")
endif()

# Every member lies in the one top directory ${door}.
execute_process(COMMAND tar -tzf ${tarball} OUTPUT_VARIABLE members RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tar -tzf ${tarball}: ${rc}")
endif()
string(REGEX REPLACE "\n$" "" members "${members}")
string(REPLACE "\n" ";" members "${members}")
foreach(m ${members})
  if(NOT m MATCHES "^${door}/")
    message(FATAL_ERROR "the tarball member ${m} is outside ${door}/")
  endif()
endforeach()

set(dir ${SCRATCH}/xtrn/ovend)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND tar -xzf ${tarball} --strip-components=1 -C ${dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tar -xzf ${tarball} --strip-components=1 -C ${dir}: ${rc}")
endif()
file(GLOB_RECURSE got RELATIVE ${dir} LIST_DIRECTORIES false ${dir}/*)
list(SORT got)
set(want ACT10.SID ACT25.SID MYPROG.LST OVEND.CFG.sample README access.txt install-xtrn.ini
  ovend ovend.1 samples/NODE1.CFG samples/grant-enigma.sh samples/grant-sbbs.sh
  samples/ovend_grant.js samples/run.sh)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "the door directory holds\n  ${got}\nnot\n  ${want}")
endif()
if(NOT IS_DIRECTORY ${dir}/DISPLAY)
  message(FATAL_ERROR "the door directory has no DISPLAY folder")
endif()
foreach(f samples/run.sh samples/grant-enigma.sh samples/grant-sbbs.sh)
  execute_process(COMMAND test -x ${dir}/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${f} is unpacked without its execute bit")
  endif()
endforeach()

# Synchronet's installer: the door's name, its command line, the DOOR.SYS
# drop-file type, "modify user data" and "multi-user".
file(READ ${dir}/install-xtrn.ini ini)
foreach(field
    "\nName: [^\n]+"
    "\n\\[prog:[A-Z0-9]+\\]\n"
    "\nname += [^\n]+"
    "\ncmd += \\./ovend [^\n]*\\.CFG /FD\n"
    "\ntype += XTRN_GAP\n"
    "\nsettings += [^\n]*XTRN_MULTIUSER"
    "\nsettings += [^\n]*XTRN_MODUSERDAT"
    "\nsettings += [^\n]*XTRN_NATIVE")
  if(NOT ini MATCHES "${field}")
    message(FATAL_ERROR "install-xtrn.ini has no line matching ${field}")
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ${dir}/ovend --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^ovend ${VERSION} ")
  message(FATAL_ERROR "the packaged ovend --version: ${rc} ${out}")
endif()

# The sample configuration, unmodified, in the door directory: the door can
# run (the drop file's folder appears when the BBS writes it: a warning).
execute_process(COMMAND ${EMULATOR} ${dir}/ovend --check OVEND.CFG.sample WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "The door can run" OR out MATCHES "\nPROBLEM")
  message(FATAL_ERROR "ovend --check OVEND.CFG.sample in the door directory: ${rc}\n${out}")
endif()

# The release binary needs nothing of the build machine but the C library.
# A cross-built one (run through EMULATOR) is for the machine its name
# says and loads no shared library at all.
if(STATIC_RUNTIME AND EMULATOR)
  execute_process(COMMAND readelf --file-header --dynamic ${dir}/ovend
    OUTPUT_VARIABLE elf RESULT_VARIABLE rc)
  set(machine_arm64 "AArch64")
  set(machine_armhf "ARM")
  if(NOT rc EQUAL 0 OR NOT elf MATCHES "\n *Machine: +${machine_${ARCH}}\n")
    message(FATAL_ERROR "the packaged ovend is not a program for ${ARCH}: ${rc}\n${elf}")
  endif()
  if(elf MATCHES "\\(NEEDED\\)[^\n]*")
    message(FATAL_ERROR "the packaged ovend needs a shared library: ${CMAKE_MATCH_0}")
  endif()
elseif(STATIC_RUNTIME)
  execute_process(COMMAND ldd ${dir}/ovend OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd ${dir}/ovend failed: ${rc}")
  endif()
  string(REPLACE "\n" ";" libs "${libs}")
  foreach(line ${libs})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^(linux-vdso|linux-gate)\\.so|ld-linux|^lib[cm]\\.so\\.|^statically linked$")
      continue()
    endif()
    message(FATAL_ERROR "the packaged ovend needs more than libc and libm: ${line}")
  endforeach()
endif()
file(REMOVE_RECURSE ${SCRATCH})
