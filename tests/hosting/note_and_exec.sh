#!/bin/sh
# note_and_exec.sh [ARGUMENT...]: appends "PID WORKING-DIRECTORY" to $RT_SESSION_LOG, then
# becomes $RT_SESSION_PROGRAM with the arguments. The hosting tests put it where an engine
# starts the server, and count the server processes that started by its lines. exec keeps
# the process id, so a server started by socket activation still finds that LISTEN_PID is
# its own.
printf '%s %s\n' "$$" "$PWD" >>"$RT_SESSION_LOG" || exit 1
exec "$RT_SESSION_PROGRAM" "$@"
