# The program links no stream or locale code of the C++ library: its
# sysop's commands write through an output of the door's own, and nothing
# else of the door uses a stream. nm finds no symbol of std::locale,
# std::ios_base or a stream, neither one defined in the program (the static
# runtime) nor one it wants from a shared library.
#   cmake -DNM=<nm for the target> -DPROGRAM=<ovend> -P no_stream_code_test.cmake
execute_process(COMMAND ${NM} -C ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -C ${PROGRAM}: ${rc}\n${err}")
endif()
string(REGEX MATCHALL
  "[^\n]*(std::locale|std::ios_base|std::basic_ios<|std::basic_[io]stream<|std::basic_streambuf<)[^\n]*"
  found "${symbols}")
if(found)
  list(LENGTH found n)
  list(SUBLIST found 0 10 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} holds ${n} symbols of the library's streams or locales:\n  ${shown}")
endif()
