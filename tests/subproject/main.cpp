/*
 * Hands control to run_server with a callback that does nothing.
 */
#include "rtserver/session/server_program.h"
int main(int argc, char** argv) { return rt::run_server(argc, argv, [] {}); }
