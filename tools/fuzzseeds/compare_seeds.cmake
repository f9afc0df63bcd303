# Runs the seed maker into WORK and compares every file it made with the one
# checked in under SOURCE; a seed that differs or is missing fails.
file(REMOVE_RECURSE ${WORK})
# In a cross build the maker runs under the build's emulator (EMULATOR, a
# ;-list; empty natively).
execute_process(COMMAND ${EMULATOR} ${MAKER} ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzseeds failed: ${rc}")
endif()
file(GLOB_RECURSE made RELATIVE ${WORK} ${WORK}/*)
list(LENGTH made count)
if(count EQUAL 0)
  message(FATAL_ERROR "fuzzseeds made nothing")
endif()
foreach(f ${made})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${f} ${SOURCE}/${f} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${f} is not what tools/fuzzseeds makes: regenerate the seeds")
  endif()
endforeach()
message(STATUS "${count} seeds current")
