# Configures tests/subproject (a parent project that add_subdirectory()s this tree) and
# builds its application alone, unoptimised (what is checked is the build, not the code);
# fails on the first step that fails.
#   cmake -DRT_SOURCE_DIR=... -DRT_WORK_DIR=... [-DCMAKE_CXX_COMPILER=...] -P check.cmake
foreach(variable RT_SOURCE_DIR RT_WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "subproject: ${variable} is not set")
  endif()
endforeach()

set(compiler)
if(CMAKE_CXX_COMPILER)
  set(compiler -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
endif()
file(REMOVE_RECURSE ${RT_WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${RT_WORK_DIR} -G Ninja
          -DRT_SOURCE_DIR=${RT_SOURCE_DIR} ${compiler}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "subproject: configuring the parent project failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${RT_WORK_DIR} --target parent_app
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "subproject: building the parent's application failed")
endif()
