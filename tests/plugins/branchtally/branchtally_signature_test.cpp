// The signature block, read back from the built library's data section.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

uint32_t bigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The bytes of one section by name, empty when the file has none.
std::vector<unsigned char> section(const std::vector<unsigned char>& file, const char* name) {
  if (file.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return {};
  auto header = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
    return sh;
  };
  Elf64_Shdr names = header(eh.e_shstrndx);
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = header(i);
    const char* n = reinterpret_cast<const char*>(file.data() + names.sh_offset + sh.sh_name);
    if (std::strcmp(n, name) == 0 && sh.sh_type == SHT_PROGBITS)
      return std::vector<unsigned char>(file.begin() + sh.sh_offset, file.begin() + sh.sh_offset + sh.sh_size);
  }
  return {};
}

// SHA-1 by the system's command, independent of the build's own digest.
std::string sha1Hex(const std::string& text) {
  std::string tmp = testing::TempDir() + "/marker.txt";
  { std::ofstream(tmp, std::ios::binary) << text; }
  FILE* p = popen(("openssl dgst -sha1 -r " + tmp).c_str(), "r");
  if (!p) return "";
  char buf[128] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n).substr(0, 40);
}

TEST(BranchtallySignature, BlockLiesInWritableDataWithItsLayout) {
  std::vector<unsigned char> data = section(readFile(BRANCHTALLY_PATH), ".data");
  ASSERT_FALSE(data.empty());
  const std::string marker = "StArT Of PlUgIn SiGnAtUrE:Subtree Entry Counter,QVSubtreeEntryCounterPostOp_Init";
  ASSERT_EQ(80u, marker.size());
  auto at = std::search(data.begin(), data.end(), marker.begin(), marker.end());
  ASSERT_NE(data.end(), at) << "marker not in the data section";
  size_t start = static_cast<size_t>(at - data.begin());
  ASSERT_GE(data.size() - start, 4324u);
  const unsigned char* b = data.data() + start;

  for (size_t i = 80; i < 200; ++i) ASSERT_EQ(0, b[i]) << "marker area not NUL-filled at " << i;
  EXPECT_EQ(20u, bigEndian(b + 200));
  char hex[41];
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", b[204 + i]);
  EXPECT_EQ(sha1Hex(marker), std::string(hex, 40));
  uint32_t sigLength = bigEndian(b + 224);
  ASSERT_LE(sigLength, 4096u);
  for (size_t i = 228 + sigLength; i < 4324; ++i) ASSERT_EQ(0, b[i]) << "signature area not zero after its length";
}

}  // namespace
