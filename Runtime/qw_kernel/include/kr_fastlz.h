// FastLZ: a byte-oriented LZ77 block codec, kept behind FastLZ's own C
// interface so that a system copy of the library could stand in for it.
//
// Stream format. The top three bits of the first byte give the level minus
// one (level 2 writes 001xxxxx); the first instruction is always a literal
// run. Every instruction starts with a control byte:
//  - 000LLLLL: a run of L + 1 literal bytes follows (1 to 32);
//  - NNNHHHHH, NNN != 0: a match copying N + 2 bytes from D + 1 bytes back,
//    D = (H << 8) | next byte. When NNN is 7 the length continues: level 1
//    adds one byte, level 2 adds bytes while they read 255 (the first byte
//    below 255 ends the run). At level 2 a low byte of 255 with H = 31 marks
//    a far match: two more bytes (big-endian) give D - 8191.
// Level 1 reaches 8192 bytes back, level 2 8191 + 65536.
//
// Decompression never writes past `maxout`, never reads past `length` and
// never copies from before the start of the output: corrupt input gives 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Below this many bytes compression gains nothing worth the call: callers
// store such blocks. The codec still accepts them.
#define FASTLZ_MIN_INPUT		16

// The output buffer must hold at least max(length * 1.05, 66) bytes.
// Returns the compressed size, 0 for an unknown level or a negative length.
int	fastlz_compress_level(int level, const void *input, int length, void *output);

// Returns the number of bytes written into output (at most maxout), or 0 when
// the input is corrupt, truncated, or does not fit in maxout.
int	fastlz_decompress(const void *input, int length, void *output, int maxout);

#ifdef __cplusplus
}
#endif
