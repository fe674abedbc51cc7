// The display: which buffer is shown, switched at the vertical blank, and the record of every
// shown frame (its hash, and whatever the backend does with it).
#include "platform/display.h"

#include <errno.h>
#include <inttypes.h>
#include <string.h>

#include <atomic>

#include "platform/common/backend.h"
#include "platform/common/frame_hash.h"
#include "platform/common/host_options.h"
#include "platform/common/replay_host.h"
#include "platform/host.h"

#define DISPLAY_WIDTH 480
#define DISPLAY_HEIGHT 272

static std::atomic<const void*> shown_buffer{nullptr};
static int shown_stride = 0;
static const void* pending_buffer = nullptr; // shown from the next blank on; null: no change
static int pending_stride = 0;
static std::atomic<uint32_t> blanks{0};

int sceDisplaySetMode(int mode, int width, int height) {
    host_start();
    // The host shows a 480 x 272 picture and nothing else.
    if (mode != 0 || width != DISPLAY_WIDTH || height != DISPLAY_HEIGHT) {
        return -EINVAL;
    }
    return 0;
}

int sceDisplaySetFrameBuf(void* top_address, int buffer_width, int pixel_format, int sync) {
    host_start();
    if (top_address == nullptr || buffer_width < DISPLAY_WIDTH ||
        pixel_format != PSP_DISPLAY_PIXEL_FORMAT_8888 ||
        (sync != PSP_DISPLAY_SETBUF_IMMEDIATE && sync != PSP_DISPLAY_SETBUF_NEXTFRAME)) {
        return -EINVAL;
    }
    if (sync == PSP_DISPLAY_SETBUF_IMMEDIATE) {
        pending_buffer = nullptr;
        shown_stride = buffer_width;
        shown_buffer.store(top_address);
        backend_present(top_address, buffer_width);
    } else {
        pending_buffer = top_address;
        pending_stride = buffer_width;
    }
    return 0;
}

int sceDisplayWaitVblankStart(void) {
    host_start();
    backend_wait_vblank();
    if (pending_buffer != nullptr) {
        shown_stride = pending_stride;
        shown_buffer.store(pending_buffer);
        pending_buffer = nullptr;
    }
    const uint32_t frame = blanks.fetch_add(1) + 1;
    const void* shown = shown_buffer.load();
    // Hashing a whole picture costs about as much as a frame: only a run that keeps hashes or a
    // replay pays, and once for both unless a version 1 replay wants its older hash.
    const bool hash_file = frame_hash_is_open();
    FrameHashKind replay_kind = FRAME_HASH_XXH3;
    const bool replay = replay_wants_frames(&replay_kind);
    const bool session = replay_session_wants_frames();
    const bool xxh3 = hash_file || session || (replay && replay_kind == FRAME_HASH_XXH3);
    const uint64_t hash = xxh3 ? frame_hash_picture(FRAME_HASH_XXH3, shown, shown_stride) : 0;
    const uint64_t replay_hash = replay && replay_kind != FRAME_HASH_XXH3
                                     ? frame_hash_picture(replay_kind, shown, shown_stride)
                                     : hash;
    if (hash_file && !frame_hash_write(hash)) {
        host_fail(1, "ZELTO_FRAME_HASHES: cannot write frame %u: %s", frame, strerror(errno));
    }
    if (shown != nullptr) {
        backend_present(shown, shown_stride);
    }
    backend_frame_shown(frame, shown, shown_stride);
    if (session) {
        replay_session_frame_shown(hash);
    }
    if (replay) {
        uint32_t replay_frame = 0;
        uint64_t replay_limit = 0;
        switch (replay_frame_shown(replay_hash, &replay_frame, &replay_limit)) {
        case REPLAY_SHOWN_GO_ON:
            break;
        case REPLAY_SHOWN_LAST:
            // Raised at the blank, as a quit would be during the frame: the game ends after it.
            host_request_exit();
            break;
        case REPLAY_SHOWN_FULL:
            // A longer run could not be played back: the game ends at this frame, and the
            // replay holds the whole run so far.
            host_cut_short(1,
                           "ZELTO_RECORD: the replay is full at frame %" PRIu32
                           " (a replay holds at most %" PRIu64 " bytes); the game ends here",
                           replay_frame, replay_limit);
            break;
        }
    }
    backend_pump();
    return 0;
}

uint32_t host_frame_number(void) {
    return blanks.load();
}

const void* host_displayed_buffer(void) {
    return shown_buffer.load();
}

void host_window_subtitle(const char* text) {
    backend_set_subtitle(text != nullptr ? text : "");
}
