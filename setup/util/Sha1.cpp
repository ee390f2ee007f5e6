/*
 * Computes SHA-1 digests over data that may come in pieces. Begin sets the start values, Update
 * feeds bytes singly through putByte, which compresses each full 64-byte block into the chaining
 * words, and End pads the message and writes those words out. All state lies in the caller's
 * context, so Begin must precede the first Update.
 */
#include "setup/util/Sha1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Unlike assert() this stays in release builds: a short digest buffer would
// otherwise be overrun silently.
#define QV_SHA1_REQUIRE(cond)                                                                                          \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", __FILE__, __LINE__, #cond);                             \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)

// n must lie between 1 and 31; at 0 the right shift by 32 would be undefined.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Needs a full block in W[0] to W[15]; the other 64 words are derived from it here.
void compress(SHA1Context* ctx) {
    uint32_t* W = ctx->W;
    for (int t = 16; t < 80; ++t)
        W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
    uint32_t a = ctx->H[0], b = ctx->H[1], c = ctx->H[2], d = ctx->H[3], e = ctx->H[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t tmp = rotl(a, 5) + f + e + k + W[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = tmp;
    }
    ctx->H[0] += a;
    ctx->H[1] += b;
    ctx->H[2] += c;
    ctx->H[3] += d;
    ctx->H[4] += e;
    ctx->blockBytes = 0;
}

// Places one byte big-endian into the block words, compressing a full block.
void putByte(SHA1Context* ctx, unsigned char byte) {
    uint32_t i = ctx->blockBytes;
    // The first byte of a word goes to the top: byte 5 of a block has i & 3 equal to 1 and is
    // shifted by 16 into W[1].
    int shift = 24 - 8 * static_cast<int>(i & 3);
    // The word may still hold bits of the previous block, and the byte is only ORed in.
    if ((i & 3) == 0)
        ctx->W[i >> 2] = 0;
    ctx->W[i >> 2] |= static_cast<uint32_t>(byte) << shift;
    if (++ctx->blockBytes == 64)
        compress(ctx);
}

}  // namespace

void SHA1_Begin(SHA1Context* ctx) {
    memset(ctx, 0, sizeof *ctx);
    ctx->H[0] = 0x67452301u;
    ctx->H[1] = 0xEFCDAB89u;
    ctx->H[2] = 0x98BADCFEu;
    ctx->H[3] = 0x10325476u;
    ctx->H[4] = 0xC3D2E1F0u;
}

void SHA1_Update(SHA1Context* ctx, const unsigned char* data, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i) {
        putByte(ctx, data[i]);
        ctx->sizeLo += 8;
        // sizeLo grows in steps of 8, so it is below 8 only when 0xFFFFFFF8 has just wrapped to 0.
        if (ctx->sizeLo < 8)  // carry into the high word
            ++ctx->sizeHi;
    }
}

void SHA1_End(SHA1Context* ctx, unsigned char* digest, unsigned int* written, unsigned int maxDigestLen) {
    QV_SHA1_REQUIRE(maxDigestLen >= SHA1_LENGTH);
    uint32_t hi = ctx->sizeHi, lo = ctx->sizeLo;
    putByte(ctx, 0x80);
    // The length takes the last 8 bytes of a block. With 60 message bytes gathered, 0x80 makes 61,
    // three zeros complete that block, and 56 more fill the next one up to the length.
    while (ctx->blockBytes != 56)
        putByte(ctx, 0);
    for (int s = 24; s >= 0; s -= 8)
        putByte(ctx, static_cast<unsigned char>(hi >> s));
    // The last of these bytes fills the block to 64 and so triggers the final compress; until then
    // H is not the digest.
    for (int s = 24; s >= 0; s -= 8)
        putByte(ctx, static_cast<unsigned char>(lo >> s));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(ctx->H[i] >> (24 - 8 * j));
    if (written)
        *written = SHA1_LENGTH;
    SHA1_Begin(ctx);
}

// Ending the copy gives the digest so far, while the original can still take more data.
SHA1Context SHA1_Clone(const SHA1Context& ctx) { return ctx; }

int SHA1_HashBuf(unsigned char* digest, const unsigned char* data, unsigned int length) {
    if (!digest || !data)
        return 1;
    SHA1Context ctx;
    SHA1_Begin(&ctx);
    SHA1_Update(&ctx, data, length);
    unsigned int written = 0;
    SHA1_End(&ctx, digest, &written, SHA1_LENGTH);
    return 0;
}

int SHA1_Hash(unsigned char* digest, const char* text) {
    if (!digest || !text)
        return 1;
    return SHA1_HashBuf(digest, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(strlen(text)));
}
