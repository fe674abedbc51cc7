// A QEMU TCG plugin that counts the guest instructions of every frame of the game.
//
//   qemu-mipsel -plugin frame_insns.so,wait=0xADDR,resume=0xADDR[,call=0xADDR]...,out=FILE
//       [,sites=FILE] zelto-headless
//
// wait is the address of sceDisplayWaitVblankStart, resume the instruction the frame loop
// returns to after calling it (the call's address + 8 on MIPS, past the delay slot). A frame is
// everything the first thread executes from one resume to the next wait: the clock readings,
// the clear, the pad, the state's update and draw, the swap and the audio step. What the host
// does inside the wait (hashes, captures, pacing) is left out. FILE gets one line per frame;
// the first line also holds the start-up before the first frame. A line holds six counts:
//
//   instructions  integer-divides  div.s  sqrt.s  double-precision  calls
//
// counted by opcode: integer divides are div and divu; double precision is every FPU
// operation on doubles (fmt D or L) and every conversion to a double, but not ldc1/sdc1 and
// mfhc1/mthc1, which the calling convention uses to save registers; calls are the entries into
// the functions named by call=0xADDR (given once per function, up to 16), such as sinf, cosf
// and log10f.
//
// With sites=FILE, FILE gets, at the end of the run, one line per instruction that was counted
// outside the wait: its address, its class (divide, div.s, sqrt.s, double, call) and how many
// times it ran over the whole run, so that addr2line can name where the slow operations are.
//
// With profile=N:FILE, FILE gets, at the end of the run, the instructions of frame N alone (N
// counts the lines of out=FILE from 1) by the address of the block they ran in: one line per
// block, its address and its instructions, so that addr2line can say where a frame's time goes.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin_api.h"

PLUGIN_EXPORT int qemu_plugin_version = 1;

static uint64_t wait_address = 0;
static uint64_t resume_address = 0;
static FILE* out = NULL;

static uint64_t executed = 0;    // instructions of the first thread outside the wait
static uint64_t frame_start = 0; // executed at the start of the frame being counted
static int waiting = 0;
static uint64_t frames = 0;

enum {
    DIVIDE,
    DIV_S,
    SQRT_S,
    DOUBLE,
    CALL,
    CLASSES
};
static uint64_t counted[CLASSES]; // of the frame being counted
enum {
    MAX_CALLS = 16
};
static uint64_t call_addresses[MAX_CALLS];
static int call_count = 0;

// The counted instructions by address, for sites=FILE: an open-addressing table, one entry per
// address however often its block is translated again.
typedef struct Site {
    uint64_t address;
    int class;
    uint64_t count;
} Site;
enum {
    MAX_SITES = 1 << 16
};
static Site* sites = NULL; // MAX_SITES entries when sites=FILE was given
static const char* sites_path = NULL;
static const char* const CLASS_NAMES[CLASSES] = {"divide", "div.s", "sqrt.s", "double", "call"};

// The blocks of frame profile_frame, for profile=N:FILE: one per translation (a block
// translated again gets a second entry with the same address; the script adds them up).
typedef struct Block {
    uint64_t address;
    uint64_t insns; // of the block
    uint64_t executed;
    struct Block* next;
} Block;
static uint64_t profile_frame = 0; // 0: no profile
static const char* profile_path = NULL;
static Block* blocks = NULL;

static void on_profiled_block(unsigned int vcpu, void* userdata) {
    Block* block = (Block*)userdata;
    if (vcpu == 0 && !waiting) {
        executed += block->insns;
        if (frames + 1 == profile_frame) {
            block->executed += block->insns;
        }
    }
}

static Site* site_of(uint64_t address, int class) {
    size_t slot = (size_t)((address >> 2) * 2654435761u) & (MAX_SITES - 1);
    for (size_t probe = 0; probe < MAX_SITES; ++probe) {
        Site* site = &sites[(slot + probe) & (MAX_SITES - 1)];
        if (site->count == 0 && site->address == 0) {
            site->address = address;
            site->class = class;
            return site;
        }
        if (site->address == address) {
            return site;
        }
    }
    fprintf(stderr, "frame_insns: more than %d counted instructions for sites=\n", MAX_SITES);
    abort();
}

// The class of a little-endian MIPS32 instruction word, or CLASSES for none.
static int classify(uint32_t word) {
    const uint32_t opcode = word >> 26;
    const uint32_t funct = word & 0x3Fu;
    if (opcode == 0x00) { // SPECIAL
        return funct == 0x1A || funct == 0x1B ? DIVIDE : CLASSES;
    }
    if (opcode != 0x11) { // COP1
        return CLASSES;
    }
    const uint32_t fmt = (word >> 21) & 0x1Fu;
    if (fmt == 0x10) { // S
        if (funct == 0x03) {
            return DIV_S;
        }
        if (funct == 0x04) {
            return SQRT_S;
        }
        return funct == 0x21 ? DOUBLE : CLASSES; // cvt.d.s
    }
    if (fmt == 0x11 || fmt == 0x15) { // D, L
        return DOUBLE;
    }
    if (fmt == 0x14) {                           // W
        return funct == 0x21 ? DOUBLE : CLASSES; // cvt.d.w
    }
    return CLASSES;
}

static void on_counted(unsigned int vcpu, void* userdata) {
    if (vcpu == 0 && !waiting) {
        ++counted[(uintptr_t)userdata];
    }
}

static void on_counted_site(unsigned int vcpu, void* userdata) {
    Site* site = (Site*)userdata;
    if (vcpu == 0 && !waiting) {
        ++counted[site->class];
        ++site->count;
    }
}

typedef struct Marker {
    int is_wait;
    uint64_t after; // instructions of its block from the marker to the block's end
} Marker;

static void on_block(unsigned int vcpu, void* userdata) {
    if (vcpu == 0 && !waiting) {
        executed += (uint64_t)(uintptr_t)userdata;
    }
}

// The block's count was added at its start, so the instructions from the marker on are taken
// back at a wait and added at a resume.
static void on_marker(unsigned int vcpu, void* userdata) {
    const Marker* marker = (const Marker*)userdata;
    if (vcpu != 0) {
        return;
    }
    if (marker->is_wait && !waiting) {
        executed -= marker->after;
        fprintf(out, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                executed - frame_start, counted[DIVIDE], counted[DIV_S], counted[SQRT_S],
                counted[DOUBLE], counted[CALL]);
        memset(counted, 0, sizeof counted);
        ++frames;
        waiting = 1;
    } else if (!marker->is_wait && waiting) {
        waiting = 0;
        executed += marker->after;
        frame_start = executed - marker->after;
    }
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    if (profile_frame != 0) {
        Block* block = (Block*)calloc(1, sizeof *block);
        if (block == NULL) {
            abort();
        }
        block->address = qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, 0));
        block->insns = n;
        block->next = blocks;
        blocks = block;
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_profiled_block, QEMU_PLUGIN_CB_NO_REGS, block);
    } else {
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS,
                                             (void*)(uintptr_t)n);
    }
    for (size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        const uint64_t address = qemu_plugin_insn_vaddr(insn);
        int class = CLASSES;
        if (qemu_plugin_insn_size(insn) == 4) {
            const unsigned char* bytes = (const unsigned char*)qemu_plugin_insn_data(insn);
            class = classify((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 |
                             (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24);
        }
        for (int c = 0; c < call_count && class == CLASSES; ++c) {
            if (address == call_addresses[c]) {
                class = CALL;
            }
        }
        if (class != CLASSES && sites != NULL) {
            qemu_plugin_register_vcpu_insn_exec_cb(insn, on_counted_site, QEMU_PLUGIN_CB_NO_REGS,
                                                   site_of(address, class));
        } else if (class != CLASSES) {
            qemu_plugin_register_vcpu_insn_exec_cb(insn, on_counted, QEMU_PLUGIN_CB_NO_REGS,
                                                   (void*)(uintptr_t) class);
        }
        if (address != wait_address && address != resume_address) {
            continue;
        }
        // One per translation; blocks are translated once or a few times in a run.
        Marker* marker = (Marker*)malloc(sizeof *marker);
        if (marker == NULL) {
            abort();
        }
        marker->is_wait = address == wait_address;
        marker->after = (uint64_t)(n - i);
        qemu_plugin_register_vcpu_insn_exec_cb(insn, on_marker, QEMU_PLUGIN_CB_NO_REGS, marker);
    }
}

static void write_profile(void) {
    FILE* file = fopen(profile_path, "w");
    if (file == NULL) {
        fprintf(stderr, "frame_insns: cannot write '%s'\n", profile_path);
        return;
    }
    for (const Block* block = blocks; block != NULL; block = block->next) {
        if (block->executed != 0) {
            fprintf(file, "0x%" PRIx64 " %" PRIu64 "\n", block->address, block->executed);
        }
    }
    fclose(file);
}

static void on_plugin_exit(qemu_plugin_id_t id, void* userdata) {
    (void)id;
    (void)userdata;
    if (out != NULL) {
        fflush(out);
        fclose(out);
        out = NULL;
    }
    if (sites != NULL) {
        FILE* file = fopen(sites_path, "w");
        if (file == NULL) {
            fprintf(stderr, "frame_insns: cannot write '%s'\n", sites_path);
            return;
        }
        for (size_t i = 0; i < MAX_SITES; ++i) {
            if (sites[i].count != 0) {
                fprintf(file, "0x%" PRIx64 " %s %" PRIu64 "\n", sites[i].address,
                        CLASS_NAMES[sites[i].class], sites[i].count);
            }
        }
        fclose(file);
    }
    if (profile_path != NULL) {
        write_profile();
    }
}

static int parse_address(const char* text, uint64_t* value) {
    char* end = NULL;
    *value = strtoull(text, &end, 0);
    return end != text && *end == '\0' && *value != 0;
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                      char** argv) {
    (void)info;
    const char* out_path = NULL;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "wait=", 5) == 0) {
            if (!parse_address(argv[i] + 5, &wait_address)) {
                fprintf(stderr, "frame_insns: wait must be an address, got '%s'\n", argv[i] + 5);
                return 1;
            }
        } else if (strncmp(argv[i], "resume=", 7) == 0) {
            if (!parse_address(argv[i] + 7, &resume_address)) {
                fprintf(stderr, "frame_insns: resume must be an address, got '%s'\n", argv[i] + 7);
                return 1;
            }
        } else if (strncmp(argv[i], "call=", 5) == 0) {
            if (call_count == MAX_CALLS ||
                !parse_address(argv[i] + 5, &call_addresses[call_count])) {
                fprintf(stderr, "frame_insns: call must be an address (at most %d), got '%s'\n",
                        MAX_CALLS, argv[i] + 5);
                return 1;
            }
            ++call_count;
        } else if (strncmp(argv[i], "out=", 4) == 0) {
            out_path = argv[i] + 4;
        } else if (strncmp(argv[i], "sites=", 6) == 0) {
            sites_path = argv[i] + 6;
        } else if (strncmp(argv[i], "profile=", 8) == 0) {
            char* end = NULL;
            profile_frame = strtoull(argv[i] + 8, &end, 10);
            if (end == argv[i] + 8 || *end != ':' || end[1] == '\0' || profile_frame == 0) {
                fprintf(stderr, "frame_insns: profile must be FRAME:FILE, got '%s'\n", argv[i] + 8);
                return 1;
            }
            profile_path = end + 1;
        } else {
            fprintf(stderr,
                    "frame_insns: unknown argument '%s' (wait=, resume=, call=, out=, sites=, "
                    "profile=)\n",
                    argv[i]);
            return 1;
        }
    }
    if (wait_address == 0 || resume_address == 0 || out_path == NULL) {
        fprintf(stderr, "frame_insns: needs wait=ADDRESS, resume=ADDRESS and out=FILE\n");
        return 1;
    }
    if (sites_path != NULL) {
        sites = (Site*)calloc(MAX_SITES, sizeof *sites);
        if (sites == NULL) {
            fprintf(stderr, "frame_insns: no memory for sites=\n");
            return 1;
        }
    }
    out = fopen(out_path, "w");
    if (out == NULL) {
        fprintf(stderr, "frame_insns: cannot write '%s'\n", out_path);
        return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, on_plugin_exit, NULL);
    return 0;
}
