// The fast painting: the same pixels as the reference painting, reached with shortcuts of the
// blend that give its results exactly, tables, and SSE2 or AVX2 where the CPU has them.
#include "graphics/paint.h"

#include <stdint.h>

#include "graphics/paint_blocks.h"
#include "graphics/screen_buffer.h"
#include "utils/float_exact.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PAINT_HAVE_X86 1
#else
#define PAINT_HAVE_X86 0
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a pixel read as a word must have red in its low byte");
static_assert(sizeof(Color) == 4, "a pixel is one 32-bit word");

// A pixel as one little-endian word: red in bits 0-7, alpha in bits 24-31. The screen buffers
// and loaded bitmaps are word-aligned; may_alias lets the words and the Colors share memory.
typedef uint32_t PaintWord __attribute__((may_alias));

// The blend's fraction t = alpha / 255 and u = 1 - t for each alpha, computed as the blend
// computes them. For alpha 0 the blend's clamp gives t = 0 and u = 1, which is also what the
// division and the subtraction give, so no alpha needs the clamp.
typedef struct PaintFractions_st {
    float t[256];
    float u[256];
} PaintFractions;

static PaintFractions paint_fractions_build() {
    PaintFractions fractions = {};
    for (int a = 0; a < 256; ++a) {
        fractions.t[a] = (float)a / 255.0f;
        fractions.u[a] = 1.0f - fractions.t[a];
    }
    return fractions;
}

static const PaintFractions paint_fractions = paint_fractions_build();

// One channel of the blend: both products first, then the sum, truncated toward zero. The
// product of the new colour's channel with t is the caller's, formed once per colour.
static inline uint32_t paint_channel_sum(float under_times_u, float over_times_t) {
    return (uint32_t)(u8_t)(int)(under_times_u + over_times_t);
}

static inline uint32_t paint_channel(uint32_t under, float u, float over_times_t) {
    return paint_channel_sum((float)under * u, over_times_t);
}

// Everything a span's blend needs, formed once per span: u, the four products new channel × t,
// and, for long spans, a table of every result per channel (entries already shifted into place).
typedef struct PaintSpanBlend_st {
    float u;
    float over_times_t[4];
    const uint32_t (*table)[256]; // null: compute each pixel
} PaintSpanBlend;

static inline uint32_t paint_span_blend_word(const PaintSpanBlend* blend, uint32_t under) {
    if (blend->table != nullptr) {
        return blend->table[0][under & 0xffu] | blend->table[1][(under >> 8) & 0xffu] |
               blend->table[2][(under >> 16) & 0xffu] | blend->table[3][under >> 24];
    }
    return paint_channel(under & 0xffu, blend->u, blend->over_times_t[0]) |
           paint_channel((under >> 8) & 0xffu, blend->u, blend->over_times_t[1]) << 8 |
           paint_channel((under >> 16) & 0xffu, blend->u, blend->over_times_t[2]) << 16 |
           paint_channel(under >> 24, blend->u, blend->over_times_t[3]) << 24;
}

// Tables cost 1024 blends to build, so only spans much longer than that use them; a few are
// kept from frame to frame (the pause overlay's colour is always the same).
#define PAINT_TABLE_MIN_SPAN 4096
#define PAINT_TABLE_SLOTS 4

typedef struct PaintSpanTable_st {
    bool_t valid;
    uint32_t color;           // the colour as a word, alpha included; only meaningful while valid
    uint32_t channel[4][256]; // channel k's result for each under value, shifted by 8k
} PaintSpanTable;

static PaintSpanTable paint_span_tables[PAINT_TABLE_SLOTS];
static unsigned paint_span_table_next = 0;

static const PaintSpanTable* paint_span_table_get(uint32_t color_word,
                                                  const PaintSpanBlend* direct) {
    for (unsigned i = 0; i < PAINT_TABLE_SLOTS; ++i) {
        if (paint_span_tables[i].valid && paint_span_tables[i].color == color_word) {
            return &paint_span_tables[i];
        }
    }
    PaintSpanTable* const table = &paint_span_tables[paint_span_table_next];
    paint_span_table_next = (paint_span_table_next + 1) % PAINT_TABLE_SLOTS;
    // The four channels share the product under × u of each value, which paint_channel forms
    // first, so it is formed once for them.
    const float u = direct->u;
    const float red = direct->over_times_t[0];
    const float green = direct->over_times_t[1];
    const float blue = direct->over_times_t[2];
    const float alpha = direct->over_times_t[3];
    for (uint32_t v = 0; v < 256; ++v) {
        const float under_times_u = (float)v * u;
        table->channel[0][v] = paint_channel_sum(under_times_u, red);
        table->channel[1][v] = paint_channel_sum(under_times_u, green) << 8;
        table->channel[2][v] = paint_channel_sum(under_times_u, blue) << 16;
        table->channel[3][v] = paint_channel_sum(under_times_u, alpha) << 24;
    }
    table->color = color_word;
    table->valid = 1;
    return table;
}

// Pixels p ... end - 1 one by one with a one-entry cache: a pixel equal to the previous one
// under the span gets the previous result. Starts from the cache state (*in, *out) and leaves
// it updated.
static inline void paint_span_pixels(PaintWord* p, PaintWord* const end,
                                     const PaintSpanBlend* blend, uint32_t* in, uint32_t* out) {
    uint32_t last_in = *in;
    uint32_t last_out = *out;
    for (; p != end; ++p) {
        const uint32_t under = *p;
        if (under != last_in) {
            last_in = under;
            last_out = paint_span_blend_word(blend, under);
        }
        *p = last_out;
    }
    *in = last_in;
    *out = last_out;
}

// paint_span_pixels for longer spans, testing eight pixels at a time first.
static inline void paint_span_cached(PaintWord* dst, size_t n, const PaintSpanBlend* blend,
                                     uint32_t* in, uint32_t* out) {
    uint32_t last_in = *in;
    uint32_t last_out = *out;
    PaintWord* p = dst;
    PaintWord* const blocks_end = dst + (n & ~(size_t)7);
    PaintWord* const end = dst + n;
    // Eight at a time where all eight equal the cached pixel: the white screen behind most of
    // the picture. Pointers rather than indices keep the loop to its loads, tests and stores.
    while (p != blocks_end) {
        if (p[0] == last_in && p[1] == last_in && p[2] == last_in && p[3] == last_in &&
            p[4] == last_in && p[5] == last_in && p[6] == last_in && p[7] == last_in) {
            p[0] = last_out;
            p[1] = last_out;
            p[2] = last_out;
            p[3] = last_out;
            p[4] = last_out;
            p[5] = last_out;
            p[6] = last_out;
            p[7] = last_out;
            p += 8;
            continue;
        }
        for (PaintWord* const block_end = p + 8; p != block_end; ++p) {
            const uint32_t under = *p;
            if (under != last_in) {
                last_in = under;
                last_out = paint_span_blend_word(blend, under);
            }
            *p = last_out;
        }
    }
    *in = last_in;
    *out = last_out;
    paint_span_pixels(p, end, blend, in, out);
}

static void paint_fill_words(PaintWord* dst, size_t n, uint32_t word) {
    PaintWord* p = dst;
    PaintWord* const blocks_end = dst + (n & ~(size_t)15);
    PaintWord* const end = dst + n;
    while (p != blocks_end) {
        p[0] = word;
        p[1] = word;
        p[2] = word;
        p[3] = word;
        p[4] = word;
        p[5] = word;
        p[6] = word;
        p[7] = word;
        p[8] = word;
        p[9] = word;
        p[10] = word;
        p[11] = word;
        p[12] = word;
        p[13] = word;
        p[14] = word;
        p[15] = word;
        p += 16;
    }
    for (; p != end; ++p) {
        *p = word;
    }
}

#if PAINT_HAVE_X86

// The same cache, tested on 4 (SSE2) or 8 (AVX2) pixels at once; a block with any other pixel
// goes through the plain loop. Only compares and copies: the blend itself stays the scalar one.
__attribute__((target("sse2"))) static void paint_span_cached_sse2(PaintWord* dst, size_t n,
                                                                   const PaintSpanBlend* blend,
                                                                   uint32_t* in, uint32_t* out) {
    size_t i = 0;
    while (i + 4 <= n) {
        const __m128i want = _mm_set1_epi32((int)*in);
        const __m128i give = _mm_set1_epi32((int)*out);
        for (; i + 4 <= n; i += 4) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(dst + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, want)) != 0xffff) {
                break;
            }
            _mm_storeu_si128((__m128i*)(dst + i), give);
        }
        if (i + 4 <= n) {
            paint_span_cached(dst + i, 4, blend, in, out);
            i += 4;
        }
    }
    paint_span_cached(dst + i, n - i, blend, in, out);
}

__attribute__((target("avx2"))) static void paint_span_cached_avx2(PaintWord* dst, size_t n,
                                                                   const PaintSpanBlend* blend,
                                                                   uint32_t* in, uint32_t* out) {
    size_t i = 0;
    while (i + 8 <= n) {
        const __m256i want = _mm256_set1_epi32((int)*in);
        const __m256i give = _mm256_set1_epi32((int)*out);
        for (; i + 8 <= n; i += 8) {
            const __m256i v = _mm256_loadu_si256((const __m256i*)(dst + i));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(v, want)) != -1) {
                break;
            }
            _mm256_storeu_si256((__m256i*)(dst + i), give);
        }
        if (i + 8 <= n) {
            paint_span_cached(dst + i, 8, blend, in, out);
            i += 8;
        }
    }
    paint_span_cached(dst + i, n - i, blend, in, out);
}

__attribute__((target("sse2"))) static void paint_fill_sse2(PaintWord* dst, size_t n,
                                                            uint32_t word) {
    const __m128i v = _mm_set1_epi32((int)word);
    size_t i = 0;
    // 32 pixels a step: the clear of a whole buffer is mostly loop overhead otherwise.
    for (; i + 32 <= n; i += 32) {
        __m128i* const p = (__m128i*)(dst + i);
        _mm_storeu_si128(p, v);
        _mm_storeu_si128(p + 1, v);
        _mm_storeu_si128(p + 2, v);
        _mm_storeu_si128(p + 3, v);
        _mm_storeu_si128(p + 4, v);
        _mm_storeu_si128(p + 5, v);
        _mm_storeu_si128(p + 6, v);
        _mm_storeu_si128(p + 7, v);
    }
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128((__m128i*)(dst + i), v);
    }
    paint_fill_words(dst + i, n - i, word);
}

__attribute__((target("avx2"))) static void paint_fill_avx2(PaintWord* dst, size_t n,
                                                            uint32_t word) {
    const __m256i v = _mm256_set1_epi32((int)word);
    size_t i = 0;
    // 64 pixels a step: the clear of a whole buffer is mostly loop overhead otherwise.
    for (; i + 64 <= n; i += 64) {
        __m256i* const p = (__m256i*)(dst + i);
        _mm256_storeu_si256(p, v);
        _mm256_storeu_si256(p + 1, v);
        _mm256_storeu_si256(p + 2, v);
        _mm256_storeu_si256(p + 3, v);
        _mm256_storeu_si256(p + 4, v);
        _mm256_storeu_si256(p + 5, v);
        _mm256_storeu_si256(p + 6, v);
        _mm256_storeu_si256(p + 7, v);
    }
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_si256((__m256i*)(dst + i), v);
    }
    paint_fill_words(dst + i, n - i, word);
}

static bool_t paint_cpu_has(PaintSimd simd) {
    __builtin_cpu_init();
    switch (simd) {
    case PAINT_SIMD_NONE:
        return 1;
    case PAINT_SIMD_SSE2:
        return __builtin_cpu_supports("sse2") ? 1 : 0;
    case PAINT_SIMD_AVX2:
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    case _PAINT_SIMD_COUNT_:
        break;
    }
    return 0;
}

#else

static bool_t paint_cpu_has(PaintSimd simd) {
    return simd == PAINT_SIMD_NONE;
}

#endif

static PaintSimd paint_best_simd() {
    PaintSimd best = PAINT_SIMD_NONE;
    for (int s = PAINT_SIMD_NONE; s < _PAINT_SIMD_COUNT_; ++s) {
        if (paint_cpu_has((PaintSimd)s)) {
            best = (PaintSimd)s;
        }
    }
    return best;
}

static PaintSimd paint_simd = paint_best_simd();

bool_t paint_select(PaintSimd simd) {
    if (simd < PAINT_SIMD_NONE || simd >= _PAINT_SIMD_COUNT_ || !paint_cpu_has(simd)) {
        return 0;
    }
    paint_simd = simd;
    return 1;
}

PaintSimd paint_selected() {
    return paint_simd;
}

const char* paint_mode_name() {
    switch (paint_simd) {
    case PAINT_SIMD_SSE2:
        return "fast/sse2";
    case PAINT_SIMD_AVX2:
        return "fast/avx2";
    case PAINT_SIMD_NONE:
    case _PAINT_SIMD_COUNT_:
        break;
    }
    return "fast/none";
}

static void paint_fill_any(PaintWord* dst, size_t n, uint32_t word) {
#if PAINT_HAVE_X86
    if (paint_simd == PAINT_SIMD_AVX2) {
        paint_fill_avx2(dst, n, word);
        return;
    }
    if (paint_simd == PAINT_SIMD_SSE2) {
        paint_fill_sse2(dst, n, word);
        return;
    }
#endif
    paint_fill_words(dst, n, word);
}

static uint32_t paint_word_of(const Color* color) {
    return (uint32_t)color->red | (uint32_t)color->green << 8 | (uint32_t)color->blue << 16 |
           (uint32_t)color->alpha << 24;
}

void paint_fill(size_t first_idx, size_t n, const Color* color) {
    if (n == 0) {
        return;
    }
    paint_blocks_touch_span(first_idx, n);
    paint_fill_any((PaintWord*)(draw_buffer + first_idx), n, paint_word_of(color));
}

// The colour of the latest blended span, its blend and the cache's last pixel and result.
// Spans of one colour come one after another (the attack ring's short runs, row after row, and
// the curtain's rows), and the blend of a pixel depends on the colour and the pixel alone, so
// the next span of that colour starts from them instead of forming them again.
typedef struct PaintSpanLast_st {
    uint32_t color;       // as a word; alpha 0 is never blended, so 0 means none yet
    PaintSpanBlend blend; // without a table: a table slot can be taken by another colour
    uint32_t in;
    uint32_t out;
} PaintSpanLast;

static PaintSpanLast paint_span_last = {};

// Below this length the SIMD tests of the cache cost more than they save.
#define PAINT_SHORT_SPAN 16

// A span whose colour is not the last span's, or a long one: the colour's blend formed again
// if it changed, then the SIMD tests of the cache, and tables for very long spans.
// Blends of colours before, by colour: a frame's spans come in a few hundred colours at most
// (the goal's curtain takes one a row, the same rows every frame), each formed once. An
// entry's pixel and result are exact for its colour whenever they were made.
#define PAINT_SPAN_KEPT 256
static PaintSpanLast paint_span_kept[PAINT_SPAN_KEPT];

static void paint_span_prepare(const Color* color, uint32_t color_word, uint32_t under) {
    PaintSpanLast* const last = &paint_span_last;
    if (last->color != color_word) {
        PaintSpanLast* const kept = &paint_span_kept[(color_word * 2654435761u) >> 24];
        if (kept->color == color_word) {
            *last = *kept;
            return;
        }
        const uint32_t alpha = color->alpha;
        const float t = paint_fractions.t[alpha];
        last->color = color_word;
        last->blend.u = paint_fractions.u[alpha];
        last->blend.over_times_t[0] = (float)color->red * t;
        last->blend.over_times_t[1] = (float)color->green * t;
        last->blend.over_times_t[2] = (float)color->blue * t;
        last->blend.over_times_t[3] = (float)alpha * t;
        last->blend.table = nullptr;
        last->in = under;
        last->out = paint_span_blend_word(&last->blend, last->in);
        *kept = *last;
    }
}

// The cached blend of n pixels from dst on, with the SIMD tests of the cache where the CPU has
// them.
static void paint_span_run(PaintWord* dst, size_t n, const PaintSpanBlend* blend, uint32_t* in,
                           uint32_t* out) {
#if PAINT_HAVE_X86
    if (paint_simd == PAINT_SIMD_AVX2) {
        paint_span_cached_avx2(dst, n, blend, in, out);
    } else if (paint_simd == PAINT_SIMD_SSE2) {
        paint_span_cached_sse2(dst, n, blend, in, out);
    } else {
        paint_span_cached(dst, n, blend, in, out);
    }
#else
    paint_span_cached(dst, n, blend, in, out);
#endif
}

static void paint_span_blend(PaintWord* dst, size_t n, const Color* color, uint32_t color_word) {
    PaintSpanLast* const last = &paint_span_last;
    paint_span_prepare(color, color_word, dst[0]);
    if (n < PAINT_SHORT_SPAN) {
        paint_span_pixels(dst, dst + n, &last->blend, &last->in, &last->out);
        return;
    }
    PaintSpanBlend blend = last->blend;
    if (n >= PAINT_TABLE_MIN_SPAN) {
        blend.table = paint_span_table_get(color_word, &blend)->channel;
    }
    uint32_t in = last->in;
    uint32_t out = last->out;
    paint_span_run(dst, n, &blend, &in, &out);
    last->in = in;
    last->out = out;
}

// ------------------------------------------------------------------ the painted blocks

uint32_t paint_blocks_touched[PAINT_BLOCK_WORDS];
// Outside a frame every block is due, so that the first mark finds the painting out of a frame.
uint32_t paint_blocks_due[PAINT_BLOCK_WORDS];

#define PAINT_BUFFER_WORDS ((size_t)BUFFER_WIDTH * SCREEN_HEIGHT)

// The frame being painted: its buffer and the word every pixel of it holds that no painter has
// touched (the clear colour, the pause overlay's colour over it once that is painted).
typedef struct PaintFrame_st {
    bool_t active;
    int buffer;          // 0 or 1, the screen buffer painted
    PaintWord* pixels;   // that buffer
    uint32_t background; // as a word
    bool_t any_due;      // false: no block is due (a frame over the clear, or after the overlay)
    bool_t overlaid;     // the overlay is painted: no column is kept after it
} PaintFrame;

// What is known of a screen buffer's pixels: each 8-pixel block whose bit in unknown is clear
// holds plain in all its pixels. During a frame this describes the blocks still due.
// Also the columns its last frame kept (paint_blocks_keep_column), whose pixels may hold
// something else than plain in blocks whose bit is clear.
#define PAINT_KEPT_COLUMNS 1024

typedef struct PaintColumn_st {
    uint32_t first;
    uint32_t rows;  // pixels
    uint32_t word;  // the opaque colour its pixels got
    bool_t across;  // a run of a row (and a single pixel) rather than a column
    bool_t crossed; // for the overlay: another painter touched one of the column's blocks
} PaintColumn;

typedef struct PaintKnown_st {
    bool_t kept; // false: nothing is known (at start, and after painting between frames)
    uint32_t plain;
    uint32_t unknown[PAINT_BLOCK_WORDS];
    size_t n_columns;
    PaintColumn columns[PAINT_KEPT_COLUMNS];
} PaintKnown;

static PaintFrame paint_frame = {0, 0, nullptr, 0, 0, 0};
static PaintKnown paint_known[2];
// Whether a frame was begun, or anything painted out of a frame, since the program started.
static bool_t paint_started = 0;

// Blocks to be given one word: whole words of the masks (256 elements) that follow each other
// in memory are gathered into one run, filled in one go; the blocks of any other word are
// written one by one, eight stores each.
typedef struct PaintRuns_st {
    PaintWord* pixels;
    uint32_t word;
    size_t start; // the pending run of whole words, in elements
    size_t end;
} PaintRuns;

static void paint_runs_flush(PaintRuns* runs) {
    if (runs->end > runs->start) {
        paint_fill_any(runs->pixels + runs->start, runs->end - runs->start, runs->word);
    }
    runs->start = runs->end = 0;
}

// The highest set bit of a non-zero word: one instruction where the CPU counts leading zeros
// (a count of trailing ones takes four on MIPS32).
__attribute__((always_inline)) static inline unsigned paint_top_bit(uint32_t bits) {
    return 31u - (unsigned)__builtin_clz(bits);
}

// fn(first, blocks) for each run of set bits of a non-zero mask, the highest run first. The
// runs' edges are the bits where the mask differs from itself shifted by one: a run's first
// block and the block after its last (none for a run that reaches bit 31).
template <typename Fn>
__attribute__((always_inline)) static inline void paint_mask_runs(uint32_t mask, Fn fn) {
    uint32_t edges = mask ^ (mask << 1);
    unsigned end = 32;
    if ((mask >> 31) == 0) {
        end = paint_top_bit(edges);
        edges ^= 1u << end;
    }
    for (;;) {
        const unsigned first = paint_top_bit(edges);
        edges ^= 1u << first;
        fn(first, end - first);
        if (edges == 0) {
            return;
        }
        end = paint_top_bit(edges);
        edges ^= 1u << end;
    }
}

// The eight pixels of a block given one word.
__attribute__((always_inline)) static inline void paint_block_fill(PaintWord* p, uint32_t word) {
    p[0] = word;
    p[1] = word;
    p[2] = word;
    p[3] = word;
    p[4] = word;
    p[5] = word;
    p[6] = word;
    p[7] = word;
}

// Adds the blocks of mask in word w; words must come in increasing order.
__attribute__((always_inline)) static inline void paint_runs_add(PaintRuns* runs, size_t w,
                                                                 uint32_t mask) {
    if (mask == 0) {
        return;
    }
    const size_t base = w << 8;
    if (mask == ~0u) {
        if (base != runs->end) {
            paint_runs_flush(runs);
            runs->start = base;
        }
        runs->end = base + 256;
        return;
    }
    PaintWord* const row = runs->pixels + base;
    const uint32_t word = runs->word;
    if ((mask & (mask >> 1)) == 0) {
        // No two blocks side by side (the blocks of lines): one at a time.
        do {
            const unsigned block = paint_top_bit(mask);
            PaintWord* const p = row + block * 8u;
            p[0] = word;
            p[1] = word;
            p[2] = word;
            p[3] = word;
            p[4] = word;
            p[5] = word;
            p[6] = word;
            p[7] = word;
            mask ^= 1u << block;
        } while (mask != 0);
        return;
    }
    // Runs of blocks side by side (filled shapes, and the overlay's background between the
    // painted blocks): each run in one loop, four blocks a step while it can.
    paint_mask_runs(
        mask, [ row, word ](unsigned first, unsigned blocks) __attribute__((always_inline)) {
            PaintWord* p = row + first * 8u;
            for (PaintWord* const fours_end = p + (blocks & ~3u) * 8u; p != fours_end; p += 32) {
                p[0] = word;
                p[1] = word;
                p[2] = word;
                p[3] = word;
                p[4] = word;
                p[5] = word;
                p[6] = word;
                p[7] = word;
                p[8] = word;
                p[9] = word;
                p[10] = word;
                p[11] = word;
                p[12] = word;
                p[13] = word;
                p[14] = word;
                p[15] = word;
                p[16] = word;
                p[17] = word;
                p[18] = word;
                p[19] = word;
                p[20] = word;
                p[21] = word;
                p[22] = word;
                p[23] = word;
                p[24] = word;
                p[25] = word;
                p[26] = word;
                p[27] = word;
                p[28] = word;
                p[29] = word;
                p[30] = word;
                p[31] = word;
            }
            // The last one to three blocks, without a loop.
            if ((blocks & 2u) != 0) {
                paint_block_fill(p, word);
                paint_block_fill(p + 8, word);
                p += 16;
            }
            if ((blocks & 1u) != 0) {
                paint_block_fill(p, word);
            }
        });
}

// Painting outside a frame: nothing is known of either buffer any more, and no mark is needed
// until the next frame.
static void paint_blocks_forget() {
    paint_started = 1;
    paint_known[0].kept = 0;
    paint_known[1].kept = 0;
    paint_known[0].n_columns = 0;
    paint_known[1].n_columns = 0;
    for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
        paint_blocks_due[w] = 0;
    }
}

void paint_blocks_give_background(size_t w, uint32_t mask) {
    if (!paint_frame.active) {
        paint_blocks_forget();
        return;
    }
    uint32_t due = paint_blocks_due[w] & mask;
    paint_blocks_due[w] &= ~due;
    // Mostly one block, a pixel's or a line's: given it at once.
    if ((due & (due >> 1)) == 0) {
        PaintWord* const row = paint_frame.pixels + (w << 8);
        const uint32_t word = paint_frame.background;
        while (due != 0) {
            const unsigned block = paint_top_bit(due);
            due ^= 1u << block;
            paint_block_fill(row + block * 8u, word);
        }
        return;
    }
    PaintRuns runs = {paint_frame.pixels, paint_frame.background, 0, 0};
    paint_runs_add(&runs, w, due);
    paint_runs_flush(&runs);
}

// Whether a run can be kept; over the overlay its due blocks get their background now, as a
// mark would give it them, so that no later painter's mark wipes its pixels.
static bool paint_blocks_keep(size_t first, size_t n, uint32_t word, bool_t across) {
    if (!paint_frame.active || paint_frame.overlaid) {
        return false;
    }
    PaintKnown* const known = &paint_known[paint_frame.buffer];
    if (known->n_columns == PAINT_KEPT_COLUMNS) {
        return false;
    }
    if (paint_frame.any_due && across) {
        const size_t last = first + n - 1;
        const size_t w0 = first >> 8;
        const size_t w1 = last >> 8;
        for (size_t w = w0; w <= w1; ++w) {
            const uint32_t mask = (w == w0 ? ~0u << ((first >> 3) & 31u) : ~0u) &
                                  (w == w1 ? ~0u >> (31u - ((last >> 3) & 31u)) : ~0u);
            if ((paint_blocks_due[w] & mask) != 0) {
                paint_blocks_give_background(w, mask);
            }
        }
    } else if (paint_frame.any_due) {
        const uint32_t bit = paint_blocks_bit(first);
        size_t w = first >> 8;
        PaintWord* p = paint_frame.pixels + (first & ~(size_t)7);
        const uint32_t background = paint_frame.background;
        for (size_t r = 0; r < n; ++r, w += PAINT_BLOCK_WORDS_A_ROW, p += BUFFER_WIDTH) {
            if ((paint_blocks_due[w] & bit) != 0) {
                paint_blocks_due[w] &= ~bit;
                paint_block_fill(p, background);
            }
        }
    }
    known->columns[known->n_columns++] = PaintColumn{(uint32_t)first, (uint32_t)n, word, across, 0};
    return true;
}

bool paint_blocks_keep_column(size_t first, size_t rows, uint32_t word) {
    return paint_blocks_keep(first, rows, word, 0);
}

bool paint_kept_row(size_t first, size_t n, uint32_t word) {
    if (n == 0 || !paint_blocks_keep(first, n, word, 1)) {
        return false;
    }
    paint_fill_any(paint_frame.pixels + first, n, word);
    return true;
}

// The blocks of the frame's kept columns, for the overlay: set while it runs, clear otherwise.
static uint32_t paint_overlay_columns[PAINT_BLOCK_WORDS];

static void paint_blocks_column_masks(PaintKnown* known) {
    for (size_t i = 0; i < known->n_columns; ++i) {
        const PaintColumn c = known->columns[i];
        if (c.across) {
            const size_t last = (size_t)c.first + c.rows - 1;
            const size_t w0 = c.first >> 8;
            const size_t w1 = last >> 8;
            for (size_t w = w0; w <= w1; ++w) {
                paint_overlay_columns[w] |= (w == w0 ? ~0u << ((c.first >> 3) & 31u) : ~0u) &
                                            (w == w1 ? ~0u >> (31u - ((last >> 3) & 31u)) : ~0u);
            }
            continue;
        }
        const uint32_t bit = paint_blocks_bit(c.first);
        size_t w = c.first >> 8;
        uint32_t crossed = 0; // the column's bit, if another painter touched one of its blocks
        for (uint32_t r = 0; r < c.rows; ++r, w += PAINT_BLOCK_WORDS_A_ROW) {
            paint_overlay_columns[w] |= bit;
            crossed |= paint_blocks_touched[w];
        }
        known->columns[i].crossed = (crossed & bit) != 0;
    }
}

void paint_blocks_touch_words(size_t w0, uint32_t first_mask, size_t w1, uint32_t last_mask) {
    for (size_t w = w0; w <= w1; ++w) {
        const uint32_t mask = (w == w0 ? first_mask : ~0u) & (w == w1 ? last_mask : ~0u);
        if ((paint_blocks_due[w] & mask) != 0) {
            paint_blocks_give_background(w, mask);
        }
        paint_blocks_touched[w] |= mask;
    }
}

// A buffer whose blocks hold the clear colour, but for those the frame before in it painted,
// gets those cleared at once: the next frame paints mostly the same blocks again. One that holds
// something else (the pause overlay) gives each block the clear colour at its first paint, and
// the blocks left unpainted keep what they hold for the overlay to find.
void paint_frame_begin(const Color* color, int buffer, Color* other) {
    paint_frame_end();
    const uint32_t word = paint_word_of(color);
    if (buffer != 0 && buffer != 1) {
        paint_blocks_forget();
        paint_fill_any((PaintWord*)draw_buffer, PAINT_BUFFER_WORDS, word);
        return;
    }
    if (!paint_started) {
        // The game's first frame, at start-up: the other buffer has never been drawn, and
        // holds the clear colour by the time it is drawn in.
        paint_started = 1;
        if (other != nullptr) {
            PaintKnown* const other_known = &paint_known[1 - buffer];
            paint_fill_any((PaintWord*)other, PAINT_BUFFER_WORDS, word);
            other_known->kept = 1;
            other_known->plain = word;
            other_known->n_columns = 0;
            for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
                other_known->unknown[w] = 0;
            }
        }
    }
    PaintKnown* const known = &paint_known[buffer];
    if (!known->kept) {
        known->kept = 1;
        known->plain = word;
        for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
            known->unknown[w] = ~0u;
        }
    }
    // The columns the buffer's last frame kept: this frame keeps its own. Only the clear of the
    // blocks one by one needs them; every other way of beginning covers their pixels.
    const size_t kept_columns = known->n_columns;
    known->n_columns = 0;
    paint_frame = PaintFrame{1, buffer, (PaintWord*)draw_buffer, word, 0, 0};
    // With SIMD stores the clear of the whole buffer costs less than the blocks one by one.
    if (known->plain == word && paint_simd != PAINT_SIMD_NONE) {
        paint_fill_any(paint_frame.pixels, PAINT_BUFFER_WORDS, word);
        for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
            known->unknown[w] = 0;
            paint_blocks_due[w] = 0;
            paint_blocks_touched[w] = 0;
        }
        return;
    }
    if (known->plain == word) {
        PaintRuns runs = {paint_frame.pixels, word, 0, 0};
        for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
            paint_runs_add(&runs, w, known->unknown[w]);
            known->unknown[w] = 0;
            paint_blocks_due[w] = 0;
            paint_blocks_touched[w] = 0;
        }
        paint_runs_flush(&runs);
        for (size_t i = 0; i < kept_columns; ++i) {
            const PaintColumn c = known->columns[i];
            if (c.across) {
                paint_fill_any(paint_frame.pixels + c.first, c.rows, word);
            } else {
                paint_column_words(paint_frame.pixels + c.first, c.rows, word);
            }
        }
        return;
    }
    // Every block is due: the kept columns' pixels get the background with their blocks.
    paint_frame.any_due = 1;
    for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
        paint_blocks_due[w] = ~0u;
        paint_blocks_touched[w] = 0;
    }
}

void paint_frame_end() {
    if (!paint_frame.active) {
        return;
    }
    PaintKnown* const known = &paint_known[paint_frame.buffer];
    const uint32_t background = paint_frame.background;
    if (!paint_frame.any_due) {
        for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
            known->unknown[w] = paint_blocks_touched[w];
            paint_blocks_due[w] = ~0u;
        }
    } else {
        PaintRuns runs = {paint_frame.pixels, background, 0, 0};
        for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
            const uint32_t touched = paint_blocks_touched[w];
            paint_runs_add(&runs, w, paint_blocks_due[w] & ~touched);
            known->unknown[w] = touched;
            paint_blocks_due[w] = ~0u;
        }
        paint_runs_flush(&runs);
    }
    known->plain = background;
    paint_frame.active = 0;
}

// The overlay's blend of the painted blocks' pixels, with two cached results: the background's,
// which most of their pixels still hold (a line crosses a block in one pixel), and the last
// other pixel's, so that a block that alternates between the background and one colour blends
// each of them once. The blend is a function of the pixel under it, so either is exact.
typedef struct PaintOverlayCache_st {
    uint32_t background;
    uint32_t result; // the background's blend
    uint32_t in;     // the last other pixel and its blend
    uint32_t out;
} PaintOverlayCache;

// The overlay's blends kept from frame to frame, by the pixel under it: a frame's pictures
// hold a few hundred colours, blended again in every paused frame. A blend depends on the
// pixel alone for the one colour the entries were made for, so a kept one is exact.
#define PAINT_OVERLAY_KEPT 256

typedef struct PaintOverlayKept_st {
    uint32_t in;
    uint32_t out;
} PaintOverlayKept;

static uint32_t paint_overlay_kept_color = 0; // 0: none yet (alpha 0 is never an overlay)
static PaintOverlayKept paint_overlay_kept[PAINT_OVERLAY_KEPT];

// Every entry made for the colour: all of them pixel 0's blend, until others take their place.
static void paint_overlay_kept_for(uint32_t color_word, const PaintSpanBlend* blend) {
    if (paint_overlay_kept_color == color_word) {
        return;
    }
    const PaintOverlayKept zero = {0, paint_span_blend_word(blend, 0)};
    for (size_t i = 0; i < PAINT_OVERLAY_KEPT; ++i) {
        paint_overlay_kept[i] = zero;
    }
    paint_overlay_kept_color = color_word;
}

// The overlay's result for a pixel under it that is not the background, through the last
// other pixel's cached blend, then the kept ones.
static inline uint32_t paint_overlay_other(uint32_t under, const PaintSpanBlend* blend,
                                           uint32_t* last_in, uint32_t* last_out) {
    if (under != *last_in) {
        *last_in = under;
        PaintOverlayKept* const kept = &paint_overlay_kept[(under * 2654435761u) >> 24];
        if (kept->in != under) {
            kept->in = under;
            kept->out = paint_span_blend_word(blend, under);
        }
        *last_out = kept->out;
    }
    return *last_out;
}

// The overlay over the frame's painted blocks, every mask word's one at a time: most stand
// alone (a line's), and a block costs less than a run's set-up. A loop of its own, after the
// untouched blocks' fill, so that each keeps what it needs in registers.
__attribute__((noinline)) static void paint_overlay_blocks(PaintWord* const pixels,
                                                           const PaintSpanBlend* blend,
                                                           PaintOverlayCache* cache) {
    const uint32_t background = cache->background;
    const uint32_t result = cache->result;
    uint32_t last_in = cache->in;
    uint32_t last_out = cache->out;
    // Nearly every painted block mixes the background with what was painted (a line crosses a
    // block in a pixel or two): the block's eight pixels are read, the background's blend
    // written over all of them, and the others' blends over that.
    for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
        uint32_t mask = paint_blocks_touched[w];
        if (mask == 0) {
            continue;
        }
        PaintWord* const row = pixels + (w << 8);
        do {
            const unsigned block = paint_top_bit(mask);
            mask ^= 1u << block;
            PaintWord* const p = row + block * 8u;
            const uint32_t a0 = p[0];
            const uint32_t a1 = p[1];
            const uint32_t a2 = p[2];
            const uint32_t a3 = p[3];
            const uint32_t a4 = p[4];
            const uint32_t a5 = p[5];
            const uint32_t a6 = p[6];
            const uint32_t a7 = p[7];
            p[0] = result;
            p[1] = result;
            p[2] = result;
            p[3] = result;
            p[4] = result;
            p[5] = result;
            p[6] = result;
            p[7] = result;
            if (a0 != background) {
                p[0] = paint_overlay_other(a0, blend, &last_in, &last_out);
            }
            if (a1 != background) {
                p[1] = paint_overlay_other(a1, blend, &last_in, &last_out);
            }
            if (a2 != background) {
                p[2] = paint_overlay_other(a2, blend, &last_in, &last_out);
            }
            if (a3 != background) {
                p[3] = paint_overlay_other(a3, blend, &last_in, &last_out);
            }
            if (a4 != background) {
                p[4] = paint_overlay_other(a4, blend, &last_in, &last_out);
            }
            if (a5 != background) {
                p[5] = paint_overlay_other(a5, blend, &last_in, &last_out);
            }
            if (a6 != background) {
                p[6] = paint_overlay_other(a6, blend, &last_in, &last_out);
            }
            if (a7 != background) {
                p[7] = paint_overlay_other(a7, blend, &last_in, &last_out);
            }
        } while (mask != 0);
    }
    cache->in = last_in;
    cache->out = last_out;
}

// The translucent colour over the whole buffer during a frame (the pause overlay): the touched
// blocks blended as any span, every other block given the blend of the background, computed
// once, unless it holds it already (the pause's previous frame in this buffer).
static void paint_blocks_overlay(const Color* color, uint32_t color_word) {
    PaintWord* const pixels = paint_frame.pixels;
    paint_span_prepare(color, color_word, pixels[0]);
    PaintSpanLast* const last = &paint_span_last;
    PaintSpanBlend blend = last->blend;
    blend.table = paint_span_table_get(color_word, &blend)->channel;
    const uint32_t background = paint_frame.background;
    const uint32_t result = paint_span_blend_word(&blend, background);
    paint_overlay_kept_for(color_word, &blend);
    PaintKnown* const known = &paint_known[paint_frame.buffer];
    // A kept column's block that no other painter touched holds the background but for the
    // column's pixels, each the colour of the last column painted there: the block gets the
    // background's blend as an untouched one, then those pixels the blend of their colour, in
    // the columns' order. Touched blocks are blended pixel by pixel, the columns' with them.
    paint_blocks_column_masks(known);
    // Which blocks already hold the result: a due block what the buffer is known to hold, any
    // other untouched one the background.
    const uint32_t due_hold = known->plain == result ? ~0u : 0u;
    const uint32_t ready_hold = background == result ? ~0u : 0u;
    const bool any_hold = (due_hold | ready_hold) != 0; // the pause's first frames: none
    PaintRuns runs = {pixels, result, 0, 0};
    PaintOverlayCache cache = {background, result, last->in, last->out};
    // The untouched blocks first, then the touched ones: two plain loops, each with what it
    // needs in registers.
    for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
        const uint32_t touched = paint_blocks_touched[w];
        const uint32_t due = paint_blocks_due[w];
        const uint32_t columns = paint_overlay_columns[w];
        const uint32_t hold =
            any_hold ? ((due & ~known->unknown[w] & due_hold) | (~due & ready_hold)) & ~columns
                     : 0u;
        paint_runs_add(&runs, w, ~touched & ~hold);
        // From here on: the column blocks left to the columns' pixels.
        paint_overlay_columns[w] = columns & ~touched;
        known->unknown[w] = touched | columns;
        paint_blocks_due[w] = 0;
    }
    paint_runs_flush(&runs);
    paint_overlay_blocks(pixels, &blend, &cache);
    if (known->n_columns != 0) {
        for (size_t w = 0; w < PAINT_BLOCK_WORDS; ++w) {
            paint_blocks_touched[w] |= paint_overlay_columns[w];
        }
    }
    uint32_t column_word = 0;
    uint32_t column_out = 0;
    for (size_t i = 0; i < known->n_columns; ++i) {
        const PaintColumn c = known->columns[i];
        if (c.word != column_word || i == 0) {
            column_word = c.word;
            column_out = paint_span_blend_word(&blend, c.word);
        }
        if (c.across) {
            // At once when every block of the run is left to it (no other painter touched one),
            // else block by block: the part of the run in each block left to it.
            const size_t end = (size_t)c.first + c.rows;
            const size_t w0 = c.first >> 8;
            const size_t w1 = (end - 1) >> 8;
            bool whole = true;
            for (size_t w = w0; w <= w1; ++w) {
                const uint32_t mask = (w == w0 ? ~0u << ((c.first >> 3) & 31u) : ~0u) &
                                      (w == w1 ? ~0u >> (31u - (((end - 1) >> 3) & 31u)) : ~0u);
                whole = whole && (paint_overlay_columns[w] & mask) == mask;
            }
            if (whole) {
                paint_fill_any(pixels + c.first, c.rows, column_out);
                continue;
            }
            for (size_t at = c.first; at < end;) {
                const size_t block_end = (at | 7u) + 1;
                const size_t stop = block_end < end ? block_end : end;
                if ((paint_overlay_columns[at >> 8] & paint_blocks_bit(at)) != 0) {
                    for (size_t k = at; k < stop; ++k) {
                        pixels[k] = column_out;
                    }
                }
                at = stop;
            }
            continue;
        }
        if (!c.crossed) {
            paint_column_words(pixels + c.first, c.rows, column_out);
            continue;
        }
        const uint32_t bit = paint_blocks_bit(c.first);
        size_t w = c.first >> 8;
        PaintWord* p = pixels + c.first;
        for (uint32_t r = 0; r < c.rows; ++r, w += PAINT_BLOCK_WORDS_A_ROW, p += BUFFER_WIDTH) {
            if ((paint_overlay_columns[w] & bit) != 0) {
                *p = column_out;
            }
        }
    }
    if (known->n_columns != 0) {
        paint_fill_words(paint_overlay_columns, PAINT_BLOCK_WORDS, 0);
    }
    known->n_columns = 0;
    known->plain = result;
    paint_frame.background = result;
    paint_frame.any_due = 0;
    paint_frame.overlaid = 1;
    last->in = cache.in;
    last->out = cache.out;
}

void paint_copy_pixel(size_t idx, const Color* color) {
    paint_blocks_touch_pixel(idx);
    draw_buffer[idx] = *color;
}

void paint_span(size_t first_idx, size_t n, const Color* color) {
    const uint32_t alpha = color->alpha;
    // Exact shortcuts of the blend: alpha 0 leaves every pixel, alpha 255 replaces it.
    if (n == 0 || alpha == 0) {
        return;
    }
    PaintWord* const dst = (PaintWord*)(draw_buffer + first_idx);
    const uint32_t color_word = paint_word_of(color);
    if (first_idx == 0 && n == PAINT_BUFFER_WORDS && alpha != 255 && paint_frame.active &&
        dst == paint_frame.pixels) {
        paint_blocks_overlay(color, color_word);
        return;
    }
    paint_blocks_touch_span(first_idx, n);
    if (alpha == 255) {
        paint_fill_any(dst, n, color_word);
        return;
    }
    // A short run in the last span's colour (the attack ring's runs, one after another) goes
    // straight to its pixels.
    if (n < PAINT_SHORT_SPAN && color_word == paint_span_last.color) {
        paint_span_pixels(dst, dst + n, &paint_span_last.blend, &paint_span_last.in,
                          &paint_span_last.out);
        return;
    }
    paint_span_blend(dst, n, color, color_word);
}

void paint_span_pair(size_t first_a, size_t n_a, size_t first_b, size_t n_b, const Color* color) {
    // Two short runs in the last span's translucent colour, one after the other through the
    // cached pixel, as two calls of paint_span would take them.
    const uint32_t alpha = color->alpha;
    if (n_a < PAINT_SHORT_SPAN && n_b < PAINT_SHORT_SPAN && alpha != 0 && alpha != 255 &&
        paint_word_of(color) == paint_span_last.color) {
        PaintSpanLast* const last = &paint_span_last;
        PaintWord* const a = (PaintWord*)(draw_buffer + first_a);
        PaintWord* const b = (PaintWord*)(draw_buffer + first_b);
        if (n_a != 0) {
            paint_blocks_touch_span(first_a, n_a);
            paint_span_pixels(a, a + n_a, &last->blend, &last->in, &last->out);
        }
        if (n_b != 0) {
            paint_blocks_touch_span(first_b, n_b);
            paint_span_pixels(b, b + n_b, &last->blend, &last->in, &last->out);
        }
        return;
    }
    paint_span(first_a, n_a, color);
    paint_span(first_b, n_b, color);
}

// alpha × factor, truncated and kept in 8 bits: a sprite drawn faded (the ghost, the character
// at the end of a run). Pictures are mostly transparent and opaque pixels, so the opaque one's
// is formed once a row and the others where they occur.
static inline uint32_t paint_alpha_faded(uint32_t alpha, float factor) {
    return (u8_t)(int)((float)(int)alpha * factor);
}

// The last blended pixel of a sprite row: the colour with its scaled alpha, the pixel under it
// and the result. Flat parts of a picture (the dimmed digits of the target time) over a flat
// screen blend the same pair again and again. over is 0 until a pixel is blended: alpha 0 is
// never blended, so it matches nothing.
typedef struct PaintSpriteLast_st {
    uint32_t over;
    uint32_t under;
    uint32_t out;
} PaintSpriteLast;

// Blends kept from any sprite row before, by pair: a faded picture (the ghost, the character at
// the end of a level) has a few colours, over a screen of a few more, and blends the same pairs
// in every row and every frame. A blend depends on its pair alone, so a kept one is exact.
#define PAINT_SPRITE_KEPT 64
static PaintSpriteLast paint_sprite_kept[PAINT_SPRITE_KEPT];

static inline uint32_t paint_sprite_kept_slot(uint32_t over, uint32_t under) {
    uint32_t h = over ^ (under >> 3);
    h ^= h >> 16;
    h ^= h >> 8;
    return h & (PAINT_SPRITE_KEPT - 1);
}

// One pixel of a sprite whose alpha is already scaled: alpha 0 leaves the screen, 255 replaces
// it, anything between is the blend with t and u looked up instead of divided.
static inline void paint_sprite_pixel(PaintWord* dst, uint32_t src, uint32_t alpha,
                                      PaintSpriteLast* last) {
    if (alpha == 0) {
        return;
    }
    if (alpha == 255) {
        *dst = src | 0xff000000u;
        return;
    }
    const uint32_t over = (src & 0x00ffffffu) | alpha << 24;
    const uint32_t under = *dst;
    if (over == last->over && under == last->under) {
        *dst = last->out;
        return;
    }
    PaintSpriteLast* const kept = &paint_sprite_kept[paint_sprite_kept_slot(over, under)];
    if (over == kept->over && under == kept->under) {
        *dst = kept->out;
        *last = *kept;
        return;
    }
    const float t = paint_fractions.t[alpha];
    const float u = paint_fractions.u[alpha];
    const uint32_t out =
        paint_channel(under & 0xffu, u, (float)(src & 0xffu) * t) |
        paint_channel((under >> 8) & 0xffu, u, (float)((src >> 8) & 0xffu) * t) << 8 |
        paint_channel((under >> 16) & 0xffu, u, (float)((src >> 16) & 0xffu) * t) << 16 |
        paint_channel(under >> 24, u, (float)(int)alpha * t) << 24; // through int: one instruction
    *dst = out;
    *last = PaintSpriteLast{over, under, out};
    *kept = *last;
}

// A row four pixels at a time, each pixel's alpha alpha_of(its own): with `plain` (a factor of
// 1, the alpha as it is) four opaque ones are copied; four transparent ones leave the screen;
// any other four go one by one. The game's pictures are mostly such runs. Inlined into each
// caller with its step (1 or -1) fixed, so the loop walks two pointers.
template <bool plain, typename AlphaOf>
__attribute__((always_inline)) static inline void paint_sprite_row_groups(PaintWord* dst,
                                                                          const PaintWord* src,
                                                                          ptrdiff_t step, size_t n,
                                                                          AlphaOf alpha_of) {
    PaintSpriteLast last = {0, 0, 0};
    auto pixel = [&](PaintWord* d, uint32_t s) {
        paint_sprite_pixel(d, s, alpha_of(s >> 24), &last);
    };
    PaintWord* const groups_end = dst + (n & ~(size_t)3);
    PaintWord* const end = dst + n;
    for (; dst != groups_end; dst += 4, src += 4 * step) {
        const uint32_t a = src[0];
        const uint32_t b = src[step];
        const uint32_t c = src[2 * step];
        const uint32_t d = src[3 * step];
        if (plain && (a & b & c & d) >= 0xff000000u) {
            dst[0] = a;
            dst[1] = b;
            dst[2] = c;
            dst[3] = d;
            continue;
        }
        if ((a | b | c | d) < 0x01000000u) {
            continue;
        }
        pixel(dst, a);
        pixel(dst + 1, b);
        pixel(dst + 2, c);
        pixel(dst + 3, d);
    }
    for (; dst != end; ++dst, src += step) {
        pixel(dst, src[0]);
    }
}

__attribute__((always_inline)) static inline void paint_sprite_row_plain(PaintWord* dst,
                                                                         const PaintWord* src,
                                                                         ptrdiff_t step, size_t n) {
    paint_sprite_row_groups<true>(dst, src, step, n, [](uint32_t alpha) { return alpha; });
}

// A row faded by factor, whose opaque pixels get alpha opaque (their faded alpha).
__attribute__((always_inline)) static inline void paint_sprite_row_faded(
    PaintWord* dst, const PaintWord* src, ptrdiff_t step, size_t n, float factor, uint32_t opaque) {
    paint_sprite_row_groups<false>(dst, src, step, n, [factor, opaque](uint32_t alpha) {
        return alpha == 0 ? 0u : (alpha == 255 ? opaque : paint_alpha_faded(alpha, factor));
    });
}

void paint_sprite_row(size_t first_idx, const Color* pixels, ptrdiff_t step, size_t n,
                      float alpha_factor) {
    if (n == 0) {
        return;
    }
    paint_blocks_touch_span(first_idx, n);
    PaintWord* const dst = (PaintWord*)(draw_buffer + first_idx);
    const PaintWord* const src = (const PaintWord*)pixels;
    PaintSpriteLast last = {0, 0, 0};
    // A factor of exactly 1 leaves every alpha as it is.
    if (float_equal(alpha_factor, 1.0f)) {
        if (step == 1) {
            paint_sprite_row_plain(dst, src, 1, n);
        } else if (step == -1) {
            paint_sprite_row_plain(dst, src, -1, n);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t s = src[(ptrdiff_t)i * step];
                paint_sprite_pixel(dst + i, s, s >> 24, &last);
            }
        }
        return;
    }
    const uint32_t opaque = paint_alpha_faded(255, alpha_factor);
    if (step == 1) {
        paint_sprite_row_faded(dst, src, 1, n, alpha_factor, opaque);
    } else if (step == -1) {
        paint_sprite_row_faded(dst, src, -1, n, alpha_factor, opaque);
    } else {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t s = src[(ptrdiff_t)i * step];
            paint_sprite_pixel(dst + i, s, paint_alpha_faded(s >> 24, alpha_factor), &last);
        }
    }
}

// Exact shortcuts of the blend: alpha 255 gives the colour itself, alpha 0 the pixel.
// A pixel whose block is due: the block's background first, then the pixel.
__attribute__((cold, noinline)) static void screen_buffer_paint_due(size_t buffer_idx,
                                                                    const Color* color) {
    paint_blocks_give_background(buffer_idx >> 8, paint_blocks_bit(buffer_idx));
    screen_buffer_paint(buffer_idx, color);
}

void screen_buffer_paint(size_t buffer_idx, const Color* color) {
    if (color->alpha == 0) {
        return;
    }
    if (paint_blocks_pixel_due(buffer_idx)) {
        screen_buffer_paint_due(buffer_idx, color);
        return;
    }
    paint_blocks_mark_pixel(buffer_idx);
    if (color->alpha == 255) {
        draw_buffer[buffer_idx] = *color;
        return;
    }
    const float t = (float)color->alpha / 255.0f;
    draw_buffer[buffer_idx] = color_interpolate(&draw_buffer[buffer_idx], color, t);
}
