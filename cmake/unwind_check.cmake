# Checks the unwind tables of every program of a 32-bit MinGW build once all are linked
# (tools/check_unwind_tables.py says what it looks for); a program that fails the check
# fails the build.

function(rt_collect_executables directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    rt_collect_executables(${subdirectory} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
rt_collect_executables(${PROJECT_SOURCE_DIR} rt_programs)
set(rt_program_files)
foreach(program ${rt_programs})
  list(APPEND rt_program_files $<TARGET_FILE:${program}>)
endforeach()
add_custom_target(check_unwind_tables ALL
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_unwind_tables.py
          ${CMAKE_OBJDUMP} ${rt_program_files}
  COMMENT "Checking the unwind tables of the 32-bit programs"
  VERBATIM)
add_dependencies(check_unwind_tables ${rt_programs})
