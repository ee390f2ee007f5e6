// The built library's dynamic symbols: what it needs from the loading server
// and what it offers. A host resolves only the server functions of its plug-in
// interface, so a library that needs one more does not load there.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The server functions a host offers its plug-ins.
const std::set<std::string> kServerFunctions = {
    "slapi_pblock_get",       "slapi_pblock_set",       "slapi_pblock_destroy",
    "slapi_search_internal",  "slapi_modify_internal",  "slapi_free_search_results_internal",
    "slapi_entry_attr_find",  "slapi_attr_first_value", "slapi_attr_next_value",
    "slapi_value_get_berval", "slapi_attr_type_cmp",    "slapi_entry_get_dn",
    "slapi_dn_parent",        "slapi_dn_normalize",     "slapi_send_ldap_result",
    "slapi_log_error",        "slapi_new_mutex",        "slapi_lock_mutex",
    "slapi_unlock_mutex",     "slapi_ch_free",          "slapi_register_object_extension",
    "slapi_get_object_extension", "slapi_set_object_extension",
};

// One entry of the dynamic symbol table, reduced to what the tests ask about. An entry that is not
// defined is an import: with a version it is tied to a needed library, without one the loading
// process has to supply it.
struct Symbol {
    std::string name;
    bool defined;
    // The dynamic loader leaves an unresolved weak reference at zero instead of failing, so such
    // an import cannot stop the library from loading.
    bool weak;
    bool versioned;  // bound to a version of a needed library
    bool function;
};

struct DynamicInfo {
    std::vector<Symbol> symbols;
    std::vector<std::string> needed;
    // Set only at the very end of readDynamic. While it is false the vectors may be empty or
    // partly filled, so check it before using them.
    bool ok = false;
};

// Copies one structure out of the file image, or returns false if it would run past the end. With
// 100 bytes and offset 60, a 64-byte section header fails because only 40 remain.
template <typename T>
bool readAt(const std::vector<unsigned char>& file, size_t offset, T* out) {
    // The first test must come first: it keeps the unsigned subtraction from wrapping.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    // Copied rather than cast, since nothing guarantees that the offset is aligned for T.
    std::memcpy(out, file.data() + offset, sizeof(T));
    return true;
}

// ELF stores names as byte offsets into a string table. The name ends at its NUL, or at the end of
// the table or file if that comes sooner; a start beyond both gives an empty string.
std::string textAt(const std::vector<unsigned char>& file, const Elf64_Shdr& strtab, size_t index) {
    size_t start = strtab.sh_offset + index;
    size_t end = std::min<size_t>(strtab.sh_offset + strtab.sh_size, file.size());
    if (start >= end)
        return "";
    const char* p = reinterpret_cast<const char*>(file.data() + start);
    return std::string(p, strnlen(p, end - start));
}

DynamicInfo readDynamic(const char* path) {
    DynamicInfo info;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
    Elf64_Ehdr eh;
    // A file that cannot be opened reads as zero bytes and fails here, so the caller sees ok
    // false.
    if (!readAt(file, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return info;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, eh.e_shoff + i * eh.e_shentsize, &sections[i]))
            return info;
    const Elf64_Shdr* dynsym = nullptr;
    const Elf64_Shdr* versym = nullptr;
    const Elf64_Shdr* dynamic = nullptr;
    for (auto& s : sections) {
        if (s.sh_type == SHT_DYNSYM)
            dynsym = &s;
        if (s.sh_type == SHT_GNU_versym)
            versym = &s;
        if (s.sh_type == SHT_DYNAMIC)
            dynamic = &s;
    }
    // The version table may be absent, but without the other two sections there is nothing to
    // examine. A symbol table's sh_link is the index of the section holding its names.
    if (dynsym == nullptr || dynamic == nullptr || dynsym->sh_link >= sections.size())
        return info;
    const Elf64_Shdr& strtab = sections[dynsym->sh_link];
    size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
    // Entry 0 is the reserved null symbol of every ELF symbol table.
    for (size_t i = 1; i < count; ++i) {
        Elf64_Sym sym;
        if (!readAt(file, dynsym->sh_offset + i * sizeof(Elf64_Sym), &sym))
            return info;
        // Index 1 means global without a version, so a library with no version table yields only
        // unversioned symbols.
        Elf64_Half version = 1;
        if (versym != nullptr && !readAt(file, versym->sh_offset + i * sizeof(Elf64_Half), &version))
            return info;
        // The top bit only marks a version as hidden. 0x8002 becomes 2, which counts as versioned;
        // 0 and 1 are the reserved local and global indexes.
        version &= 0x7fff;
        info.symbols.push_back(Symbol{textAt(file, strtab, sym.st_name), sym.st_shndx != SHN_UNDEF,
                                      ELF64_ST_BIND(sym.st_info) == STB_WEAK, version > 1,
                                      ELF64_ST_TYPE(sym.st_info) == STT_FUNC});
    }
    const Elf64_Shdr& dynstr = sections[dynamic->sh_link];
    for (size_t off = 0; off + sizeof(Elf64_Dyn) <= dynamic->sh_size; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        if (!readAt(file, dynamic->sh_offset + off, &d))
            return info;
        // The null tag ends the list, even when the section has room for more entries.
        if (d.d_tag == DT_NULL)
            break;
        if (d.d_tag == DT_NEEDED)
            info.needed.push_back(textAt(file, dynstr, d.d_un.d_val));
    }
    info.ok = true;
    return info;
}

TEST(BranchtallySymbols, NeedsOnlyTheServerInterfaceAndTheCLibrary) {
    DynamicInfo info = readDynamic(BRANCHTALLY_PATH);
    ASSERT_TRUE(info.ok) << BRANCHTALLY_PATH;
    // The C library and its loader (thread-local storage of the C++ runtime
    // linked into the module): nothing the server would not have.
    for (auto& n : info.needed)
        EXPECT_TRUE(n == "libc.so.6" || n == "ld-linux-x86-64.so.2") << "links " << n;
    int serverFunctions = 0;
    for (auto& s : info.symbols) {
        // Only strong imports must be resolved for the library to load.
        if (s.defined || s.weak)
            continue;
        if (s.name.compare(0, 6, "slapi_") == 0) {
            EXPECT_EQ(1u, kServerFunctions.count(s.name)) << s.name << " is not a function the server offers";
            ++serverFunctions;
        } else {
            // Anything else must come from the C library, bound to one of its versions.
            EXPECT_TRUE(s.versioned) << s.name << " is neither a server nor a C library function";
        }
    }
    // Without this, a symbol list holding no server imports would pass the loop with nothing
    // checked.
    EXPECT_GT(serverFunctions, 0);
}

TEST(BranchtallySymbols, ExportsItsFlatNamesOnly) {
    DynamicInfo info = readDynamic(BRANCHTALLY_PATH);
    ASSERT_TRUE(info.ok) << BRANCHTALLY_PATH;
    std::set<std::string> exported;
    // Imports and data objects are left out, so the checks below concern functions the library
    // itself provides.
    for (auto& s : info.symbols)
        if (s.defined && s.function)
            exported.insert(s.name);
    for (const char* name :
         {"QVSubtreeEntryCounterPostOp_Init", "initCounterLock", "cacheInit", "cacheAdd", "cacheFind", "cacheRemove",
          "cacheDelete", "dnHasObjectClass", "readPblockAndEntry", "updateCounterByDN", "updateCounter",
          "entryHasObjectClass", "dnHasAttribute", "setCounter"})
        EXPECT_EQ(1u, exported.count(name)) << name << " is not exported";
    // A static or hidden function has no defined entry in the dynamic table, so finding one of
    // these names means it became visible to other modules.
    for (const char* name : {"postop_prolog", "postop_common", "findCountersAndUpdate"})
        EXPECT_EQ(0u, exported.count(name)) << name << " is private";
    // C++ names would mean an interface function lost its C linkage.
    for (auto& n : exported)
        EXPECT_NE(0, n.compare(0, 2, "_Z")) << n;
}

}  // namespace
