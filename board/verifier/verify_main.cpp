#include <stdio.h>

#include "board/board_commands.h"

int board_verify_main(int, char**) {
    fprintf(stderr, "zelto-board verify: not built yet\n");
    return 1;
}

int board_audit_main(int, char**) {
    fprintf(stderr, "zelto-board audit: not built yet\n");
    return 1;
}
