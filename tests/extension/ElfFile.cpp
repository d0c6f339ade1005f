/*
 * Loads a whole ELF file into memory once, and each query decodes structures from that byte
 * buffer. read<T> is the single bounds-checked copy that every other method relies on. sections()
 * and segments() walk the section and program header tables located by the ELF header. stringAt()
 * resolves names through a string-table section, and the symbol, dynamic-entry, build-id and
 * init/fini-array queries build on these. Nothing beyond the bytes is cached, so every call parses
 * the headers again.
 */
#include "ElfFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace sonoloom::extensions::rnnoise::test {

ElfFile::ElfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The size is checked first so that the magic, class and data bytes read next are within the
    // buffer.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64 || bytes[EI_DATA] != ELFDATA2LSB) {
        throw std::runtime_error(path + " is no 64-bit little-endian ELF file");
    }
}

template <typename T>
T ElfFile::read(std::uint64_t offset) const {
    // Two comparisons instead of offset + sizeof(T) > size, so an offset near 2^64 cannot wrap
    // around and pass.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        throw std::runtime_error("ELF structure beyond the end of the file");
    }
    T value;
    // memcpy rather than a pointer cast, since an offset taken from the file need not be aligned
    // for T.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::vector<Elf64_Shdr> ElfFile::sections(std::uint32_t type) const {
    const auto header = read<Elf64_Ehdr>(0);
    std::vector<Elf64_Shdr> found;
    for (std::uint32_t s = 0; s < header.e_shnum; ++s) {
        const auto section =
            read<Elf64_Shdr>(header.e_shoff + std::uint64_t(s) * header.e_shentsize);
        if (section.sh_type == type) found.push_back(section);
    }
    return found;
}

std::vector<Elf64_Phdr> ElfFile::segments() const {
    const auto header = read<Elf64_Ehdr>(0);
    std::vector<Elf64_Phdr> found;
    for (std::uint32_t p = 0; p < header.e_phnum; ++p) {
        // Same walk over the program headers, by e_phoff and e_phentsize.
        found.push_back(read<Elf64_Phdr>(header.e_phoff + std::uint64_t(p) * header.e_phentsize));
    }
    return found;
}

std::string ElfFile::stringAt(std::uint32_t table, std::uint64_t offset) const {
    const auto header = read<Elf64_Ehdr>(0);
    // table is the index of a string-table section, found through the section header table.
    const auto strings =
        read<Elf64_Shdr>(header.e_shoff + std::uint64_t(table) * header.e_shentsize);
    const std::uint64_t start = strings.sh_offset + offset;
    // Rejects offsets past the table or past the file; strnlen then stops at the end of the file
    // if no terminator follows.
    if (offset >= strings.sh_size || start >= bytes.size()) {
        throw std::runtime_error("string offset out of range");
    }
    const auto* text = reinterpret_cast<const char*>(bytes.data() + start);
    return std::string(text, strnlen(text, bytes.size() - start));
}

std::vector<ElfFile::Symbol> ElfFile::symbolsOf(std::uint32_t sectionType) const {
    std::vector<Symbol> result;
    for (const Elf64_Shdr& section : sections(sectionType)) {
        // Entry 0 is the reserved null symbol.
        for (std::uint64_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
            const auto symbol = read<Elf64_Sym>(section.sh_offset + i * sizeof(Elf64_Sym));
            // A symbol section's sh_link names its string table; a symbol counts as defined when
            // its section index is not SHN_UNDEF.
            result.push_back(Symbol{stringAt(section.sh_link, symbol.st_name),
                                    static_cast<unsigned char>(ELF64_ST_BIND(symbol.st_info)),
                                    static_cast<unsigned char>(ELF64_ST_TYPE(symbol.st_info)),
                                    symbol.st_shndx != SHN_UNDEF, symbol.st_value});
        }
    }
    return result;
}

std::vector<ElfFile::Symbol> ElfFile::dynamicSymbols() const {
    return symbolsOf(SHT_DYNSYM);
}

std::vector<ElfFile::Symbol> ElfFile::symbols() const {
    return symbolsOf(SHT_SYMTAB);
}

std::vector<std::uint64_t> ElfFile::dynamicValues(std::int64_t tag) const {
    std::vector<std::uint64_t> values;
    for (const Elf64_Shdr& section : sections(SHT_DYNAMIC)) {
        for (std::uint64_t i = 0; i < section.sh_size / sizeof(Elf64_Dyn); ++i) {
            const auto entry = read<Elf64_Dyn>(section.sh_offset + i * sizeof(Elf64_Dyn));
            // DT_NULL ends the list, so entries after it are ignored even when the section is
            // larger.
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == tag) values.push_back(entry.d_un.d_val);
        }
    }
    return values;
}

std::vector<std::string> ElfFile::needed() const {
    const auto dynamic = sections(SHT_DYNAMIC);
    if (dynamic.empty()) return {};
    // The first dynamic section's link is the string table that the DT_NEEDED offsets point into.
    const std::uint32_t strings = dynamic.front().sh_link;
    std::vector<std::string> names;
    for (std::uint64_t offset : dynamicValues(DT_NEEDED))
        names.push_back(stringAt(strings, offset));
    return names;
}

std::optional<std::string> ElfFile::soname() const {
    const auto values = dynamicValues(DT_SONAME);
    // Only the first DT_SONAME entry is used.
    if (values.empty()) return std::nullopt;
    return stringAt(sections(SHT_DYNAMIC).front().sh_link, values.front());
}

bool ElfFile::hasSegment(std::uint32_t type) const {
    for (const Elf64_Phdr& segment : segments()) {
        if (segment.p_type == type) return true;
    }
    return false;
}

std::optional<std::vector<unsigned char>> ElfFile::buildId() const {
    for (const Elf64_Phdr& segment : segments()) {
        if (segment.p_type != PT_NOTE) continue;
        std::uint64_t offset = segment.p_offset;
        const std::uint64_t end = segment.p_offset + segment.p_filesz;
        // Each note is a 12-byte header, then the name and the descriptor, each padded to 4 bytes;
        // a name of 4 and a descriptor of 20 put the descriptor at offset + 16 and the next note
        // at offset + 36.
        while (offset + sizeof(Elf64_Nhdr) <= end) {
            const auto note = read<Elf64_Nhdr>(offset);
            const std::uint64_t nameOffset = offset + sizeof(Elf64_Nhdr);
            const std::uint64_t descOffset = nameOffset + ((note.n_namesz + 3) & ~3u);
            // A name length of 4 matches "GNU" with its terminating NUL; the descriptor must also
            // fit inside the file.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(bytes.data() + nameOffset, "GNU", 4) == 0 &&
                descOffset + note.n_descsz <= bytes.size()) {
                return std::vector<unsigned char>(bytes.begin() + descOffset,
                                                  bytes.begin() + descOffset + note.n_descsz);
            }
            offset = descOffset + ((note.n_descsz + 3) & ~3u);
        }
    }
    return std::nullopt;
}

std::vector<std::uint64_t> ElfFile::pointerArray(std::uint32_t sectionType) const {
    // In a shared object the array's slots are filled by relative relocations at load time; the
    // file may hold zeros there.
    std::map<std::uint64_t, std::uint64_t> relocated;
    // Maps each R_X86_64_RELATIVE target address to its addend; a later relocation for the same
    // address replaces an earlier one.
    for (const Elf64_Shdr& section : sections(SHT_RELA)) {
        for (std::uint64_t i = 0; i < section.sh_size / sizeof(Elf64_Rela); ++i) {
            const auto rela = read<Elf64_Rela>(section.sh_offset + i * sizeof(Elf64_Rela));
            if (ELF64_R_TYPE(rela.r_info) == R_X86_64_RELATIVE) {
                relocated[rela.r_offset] = static_cast<std::uint64_t>(rela.r_addend);
            }
        }
    }

    std::vector<std::uint64_t> pointers;
    for (const Elf64_Shdr& section : sections(sectionType)) {
        // Each slot is 8 bytes. It is looked up by its virtual address (sh_addr), which is what
        // r_offset holds, and falls back to the bytes stored in the file when no relocation
        // targets it.
        for (std::uint64_t i = 0; i < section.sh_size / 8; ++i) {
            const std::uint64_t address = section.sh_addr + i * 8;
            const auto found = relocated.find(address);
            pointers.push_back(found != relocated.end()
                                   ? found->second
                                   : read<std::uint64_t>(section.sh_offset + i * 8));
        }
    }
    return pointers;
}

std::vector<std::uint64_t> ElfFile::initArray() const {
    return pointerArray(SHT_INIT_ARRAY);
}

std::vector<std::uint64_t> ElfFile::finiArray() const {
    return pointerArray(SHT_FINI_ARRAY);
}

}  // namespace sonoloom::extensions::rnnoise::test
