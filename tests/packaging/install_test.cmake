# cmake --install into a scratch prefix, then the files a packager expects
# and the installed program itself.
#   cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -DVERSION=<x.y.z> [-DEMULATOR=<qemu-user program>]
#         -P install_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/ovend share/man/man1/ovend.1.gz share/doc/ovend/README.md
    share/doc/ovend/copyright share/doc/ovend/changelog.gz
    share/doc/ovend/OVEND.CFG.sample share/doc/ovend/install-xtrn.ini
    share/doc/ovend/demo/OVEND.CFG share/doc/ovend/demo/TRIBBS/DISPLAY/SUBS.BBS
    share/doc/ovend/demo/access.txt share/doc/ovend/samples/NODE1.CFG
    share/doc/ovend/samples/run.sh share/doc/ovend/samples/grant-enigma.sh
    share/doc/ovend/samples/grant-sbbs.sh share/doc/ovend/samples/ovend_grant.js)
  if(NOT EXISTS ${SCRATCH}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The installed README is the sysop's guide: the source tree's block is not in it.
file(READ ${SCRATCH}/share/doc/ovend/README.md readme)
if(readme MATCHES "scripts/test\\.sh" OR NOT readme MATCHES "^# ovend")
  message(FATAL_ERROR "the installed README still holds the source tree's commands")
endif()
# The configurations a sysop copies for a host other than TriBBS write no
# USERS.DAT: their user-file directory (line 12) is NONE.
foreach(f share/doc/ovend/OVEND.CFG.sample share/doc/ovend/samples/NODE1.CFG)
  file(STRINGS ${SCRATCH}/${f} lines LIMIT_COUNT 12)
  list(GET lines 11 userDir)
  string(STRIP "${userDir}" userDir)
  if(NOT userDir STREQUAL "NONE")
    message(FATAL_ERROR "${f}: the user-file directory is \"${userDir}\", not NONE")
  endif()
endforeach()
# The scripts stay executable.
foreach(f run.sh grant-enigma.sh grant-sbbs.sh)
  execute_process(COMMAND test -x ${SCRATCH}/share/doc/ovend/samples/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "samples/${f} is installed without its execute bit")
  endif()
endforeach()
# Nothing of the release tarball's flat layout lands in the prefix.
foreach(f ovend ovend.1 README)
  if(EXISTS ${SCRATCH}/${f})
    message(FATAL_ERROR "installed at the top of the prefix: ${f}")
  endif()
endforeach()
execute_process(COMMAND ${EMULATOR} ${SCRATCH}/bin/ovend --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^ovend ${VERSION} ")
  message(FATAL_ERROR "installed ovend --version: ${rc} ${out}")
endif()
# The man page is compressed, as man reads it.
execute_process(COMMAND gzip -dc ${SCRATCH}/share/man/man1/ovend.1.gz OUTPUT_VARIABLE page
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "share/man/man1/ovend.1.gz does not unpack: ${rc}")
endif()
if(NOT page MATCHES "\"ovend ${VERSION}\"")
  message(FATAL_ERROR "the man page does not carry version ${VERSION}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
