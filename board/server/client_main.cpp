#include <stdio.h>

#include "board/board_commands.h"

int board_submit_main(int, char**) {
    fprintf(stderr, "zelto-board submit: not built yet\n");
    return 1;
}

int board_name_main(int, char**) {
    fprintf(stderr, "zelto-board name: not built yet\n");
    return 1;
}
