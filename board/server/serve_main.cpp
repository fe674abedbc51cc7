#include <stdio.h>

#include "board/board_commands.h"

int board_serve_main(int, char**) {
    fprintf(stderr, "zelto-board serve: not built yet\n");
    return 1;
}
