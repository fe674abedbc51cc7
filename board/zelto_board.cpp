// zelto-board: the verified boards' service and its client (docs/boards.md).
//   zelto-board serve|verify|submit|name|audit [options]
#include <stdio.h>
#include <string.h>

#include <string>

#include "board/board_commands.h"

// Picks the subcommand named by the first argument and returns its status as the process's own. A
// missing or unknown command ends in usage, which prints to standard error and returns 2.
static int usage(void) {
    fprintf(stderr, "usage: zelto-board COMMAND [options]\n"
                    "  serve    the HTTP service\n"
                    "  verify   verifier processes that drain the queue\n"
                    "  submit   signs a run replay and posts it to a board\n"
                    "  name     sets the name shown beside your key\n"
                    "  audit    verifies every entry of every board again, pictures included\n"
                    "  COMMAND --help says more; docs/boards.md describes each\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // The command's own name becomes its argv[0], so its option loop can start at 1: "zelto-board
    // verify --verifiers 4" arrives with argc 3.
    if (command == "serve") return board_serve_main(argc - 1, argv + 1);
    if (command == "verify") return board_verify_main(argc - 1, argv + 1);
    if (command == "submit") return board_submit_main(argc - 1, argv + 1);
    if (command == "name") return board_name_main(argc - 1, argv + 1);
    if (command == "audit") return board_audit_main(argc - 1, argv + 1);
    if (command == "--help" || command == "-h") {
        // The 2 from usage is dropped here, since help that was asked for counts as success.
        usage();
        return 0;
    }
    fprintf(stderr, "zelto-board: unknown command '%s'\n", command.c_str());
    return usage();
}
