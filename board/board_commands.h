// The commands of zelto-board, one function each, called with the arguments after the
// command's name (argv[0] is the command). Each returns the program's exit status.
#pragma once

int board_serve_main(int argc, char** argv);  // board/server/serve_main.cpp
int board_submit_main(int argc, char** argv); // board/server/client_main.cpp
int board_name_main(int argc, char** argv);   // board/server/client_main.cpp
int board_verify_main(int argc, char** argv); // board/verifier/verify_main.cpp
int board_audit_main(int argc, char** argv);  // board/verifier/verify_main.cpp
