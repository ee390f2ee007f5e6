// The signature block, read back from the built library's data section.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the signature block inside the built plug-in library: its place in .data, its fixed
// layout, its SHA-1 digest and, after a copy has been signed, the signature itself. blockOffset
// finds the marker, and checkBlock reads the fields at fixed distances from it, then hashes a copy
// of the file with the changeable part zeroed. That copy stays at the scratch path, and the
// signing test gives it to openssl as the signed content, so checkBlock has to run before the
// verification.
std::vector<unsigned char> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The first byte is the most significant: 0, 0, 1, 4 gives 260. The casts come before the shifts
// because a plain unsigned char would be promoted to signed int, where a shift by 24 can reach the
// sign bit.
uint32_t bigEndian(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The bytes of one section by name, empty when the file has none.
std::vector<unsigned char> section(const std::vector<unsigned char>& file, const char* name) {
    if (file.size() < sizeof(Elf64_Ehdr))
        return {};
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    auto header = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    // Section headers hold their names as offsets into this string table, so it has to be located
    // before any name can be compared.
    Elf64_Shdr names = header(eh.e_shstrndx);
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh = header(i);
        const char* n = reinterpret_cast<const char*>(file.data() + names.sh_offset + sh.sh_name);
        // SHT_PROGBITS means that the section's bytes are stored in the file, so offset and size
        // describe a real range to copy.
        if (std::strcmp(n, name) == 0 && sh.sh_type == SHT_PROGBITS)
            return std::vector<unsigned char>(file.begin() + sh.sh_offset, file.begin() + sh.sh_offset + sh.sh_size);
    }
    return {};
}

int run(const std::string& command) { return std::system(command.c_str()); }

// SHA-1 by the system's command, independent of the build's signing step.
std::string sha1Hex(const std::string& path) {
    // With -r the digest is printed first and the file name after it, so the first 40 characters
    // are the hex digest. If the command cannot be run the result is empty and the comparison in
    // checkBlock fails.
    FILE* p = popen(("openssl dgst -sha1 -r " + path).c_str(), "r");
    if (!p)
        return "";
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n).substr(0, 40);
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The temporary stream is closed at the end of this statement, so the openssl commands run
    // later see the whole file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The marker is 80 characters long, which is why checkBlock expects NUL bytes from offset 80 up to
// 200.
const std::string kMarker = "StArT Of PlUgIn SiGnAtUrE:Subtree Entry Counter,QVSubtreeEntryCounterPostOp_Init";

// Offset of the block in the file, after checking that it lies in .data.
size_t blockOffset(const std::vector<unsigned char>& file) {
    std::vector<unsigned char> data = section(file, ".data");
    EXPECT_NE(data.end(), std::search(data.begin(), data.end(), kMarker.begin(), kMarker.end()))
        << "marker not in the data section";
    auto at = std::search(file.begin(), file.end(), kMarker.begin(), kMarker.end());
    EXPECT_NE(file.end(), at);
    EXPECT_EQ(file.end(), std::search(at + 1, file.end(), kMarker.begin(), kMarker.end())) << "two markers";
    return static_cast<size_t>(at - file.begin());
}

// Checks the layout and the digest; returns the signature length.
uint32_t checkBlock(const std::vector<unsigned char>& file, const std::string& scratch) {
    size_t start = blockOffset(file);
    EXPECT_GE(file.size() - start, 4324u);
    // EXPECT_GE does not leave the function, so this return keeps the fixed offsets below from
    // reading past the end of the file.
    if (file.size() - start < 4324u)
        return 0;
    const unsigned char* b = file.data() + start;
    for (size_t i = 80; i < 200; ++i)
        EXPECT_EQ(0, b[i]) << "marker area not NUL-filled at " << i;
    EXPECT_EQ(20u, bigEndian(b + 200));
    // The digest fills bytes 204 to 223, this length is at 224, and the signature area starts at
    // 228. With room for 4096 bytes the block ends at 4324.
    uint32_t sigLength = bigEndian(b + 224);
    EXPECT_LE(sigLength, 4096u);
    for (size_t i = 228 + sigLength; i < 4324 && sigLength <= 4096; ++i)
        EXPECT_EQ(0, b[i]) << "signature area not zero after its length, at " << i;

    // The digest covers the file with the digest and the signature zeroed.
    std::vector<unsigned char> zeroed = file;
    // The range starts after the digest length at 200, which stays, and also clears the signature
    // length at 224. Signing therefore does not change the bytes that the digest covers.
    std::fill(zeroed.begin() + static_cast<long>(start) + 204, zeroed.begin() + static_cast<long>(start) + 4324, 0);
    writeFile(scratch, zeroed);
    char hex[41];
    for (int i = 0; i < 20; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", b[204 + i]);
    EXPECT_EQ(sha1Hex(scratch), std::string(hex, 40));
    return sigLength;
}

TEST(BranchtallySignature, BuiltLibraryCarriesTheBlockWithItsDigest) {
    std::string dir = testing::TempDir();
    std::vector<unsigned char> file = readFile(BRANCHTALLY_PATH);
    ASSERT_FALSE(file.empty());
    // The returned length is ignored: a library with an empty signature passes here as long as its
    // digest is right.
    checkBlock(file, dir + "/bt-zeroed.so");
}

TEST(BranchtallySignature, SigningStepWritesAVerifiableSignature) {
    std::string dir = testing::TempDir() + "/bt-sign";
    ASSERT_EQ(0, run("rm -rf " + dir + " && mkdir -p " + dir));
    std::string lib = dir + "/branchtally.so";
    ASSERT_EQ(0, run(std::string("cp ") + BRANCHTALLY_PATH + " " + lib));
    // A key made for this test only.
    ASSERT_EQ(0, run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=signing-test -days 1 -keyout " + dir +
                     "/key.pem -out " + dir + "/cert.pem 2>/dev/null"));
    ASSERT_EQ(0, run(std::string(QV_SOURCE_DIR) + "/plugins/branchtally/slapi/sign-plugin.sh " + lib + " " + dir +
                     "/key.pem " + dir + "/cert.pem"));
    std::vector<unsigned char> file = readFile(lib.c_str());
    uint32_t sigLength = checkBlock(file, dir + "/zeroed.so");
    // A bare signature by a 1024-bit RSA key is 128 bytes, so the CMS structure around it must be
    // longer.
    ASSERT_GT(sigLength, 128u);
    size_t start = blockOffset(file);
    writeFile(dir + "/sig.der", std::vector<unsigned char>(file.begin() + static_cast<long>(start) + 228,
                                                           file.begin() + static_cast<long>(start) + 228 + sigLength));
    // Detached SHA-1 signature over the zeroed library, by the test's signer.
    EXPECT_EQ(0,
              run("openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
                  "/zeroed.so -certfile " + dir + "/cert.pem -CAfile " + dir + "/cert.pem -out /dev/null 2>/dev/null"));
    EXPECT_EQ(0, run("openssl cms -cmsout -print -inform DER -in " + dir + "/sig.der | grep -q 'signingTime'"));
    run("rm -rf " + dir);
}

}  // namespace
