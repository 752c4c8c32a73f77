# An application on the server library: its main() calls rt::run_server with its frame
# setup (rtserver/session/server_program.h) and builds its windows from the remote objects
# (rtserver/rtserver.h). On Windows it is a GUI program: no console window opens with it.
#   rtserver_add_application(NAME main.cpp ... [LIBRARIES lib ...])
function(rtserver_add_application name)
  cmake_parse_arguments(PARSE_ARGV 1 APP "" "" "LIBRARIES")
  add_executable(${name} ${APP_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE rtserver::server ${APP_LIBRARIES})
  if(WIN32)
    target_link_options(${name} PRIVATE -mwindows)
  endif()
endfunction()
