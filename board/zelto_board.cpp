// zelto-board: the verified boards' service and its client (docs/boards.md).
//   zelto-board serve | verify | submit | name | audit | key  [options]
#include <stdio.h>
#include <string.h>

#include <string>

static int usage(void) {
    fprintf(stderr, "usage: zelto-board serve|verify|submit|name|audit [options]\n"
                    "  (docs/boards.md describes each)\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    fprintf(stderr, "zelto-board: unknown command '%s'\n", command.c_str());
    return usage();
}
