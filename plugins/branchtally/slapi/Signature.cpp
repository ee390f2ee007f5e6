// The signature block that the server's check of signed plug-ins looks for.
// No code reads it. The build's signing step (sign-plugin.sh) fills in the
// digest of the finished library and, given a signing key, the signature.
#include <cstddef>

namespace {

struct SignatureBlock {
    char marker[200];
    unsigned char digestLength[4];  // big-endian
    unsigned char digest[20];
    unsigned char signatureLength[4];  // big-endian
    unsigned char signature[4096];
};
static_assert(sizeof(SignatureBlock) == 4324, "the block's layout is fixed");
static_assert(offsetof(SignatureBlock, digest) == 204 && offsetof(SignatureBlock, signature) == 228,
              "the block's layout is fixed");

// Writable and initialised, so that it lands in the data section.
__attribute__((used)) SignatureBlock pluginSignature = {
    "StArT Of PlUgIn SiGnAtUrE:Subtree Entry Counter,QVSubtreeEntryCounterPostOp_Init",
    {0, 0, 0, 20},
    {0},
    {0, 0, 0, 0},
    {0},
};

}  // namespace
