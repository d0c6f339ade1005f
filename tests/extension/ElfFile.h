#pragma once

#include <elf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {

// Read-only view of a 64-bit little-endian ELF shared object: what the dynamic loader sees of it.
class ElfFile {
public:
    struct Symbol {
        std::string name;
        unsigned char binding;  // STB_*
        unsigned char type;     // STT_*
        bool defined;
        std::uint64_t value;
    };

    // Throws std::runtime_error when the file cannot be read or is no 64-bit ELF file.
    explicit ElfFile(const std::string& path);

    std::vector<Symbol> dynamicSymbols() const;
    // The full symbol table; empty for a stripped file.
    std::vector<Symbol> symbols() const;

    std::vector<std::string> needed() const;
    std::optional<std::string> soname() const;
    // Values of every entry of the dynamic section with that tag, in order.
    std::vector<std::uint64_t> dynamicValues(std::int64_t tag) const;

    // The program headers: the segments the loader maps (PT_LOAD) and those that describe them.
    std::vector<Elf64_Phdr> segments() const;
    bool hasSegment(std::uint32_t type) const;
    // The GNU build-id bytes, if the file carries one.
    std::optional<std::vector<unsigned char>> buildId() const;

    // Function addresses in .init_array and .fini_array, with their relocations applied.
    std::vector<std::uint64_t> initArray() const;
    std::vector<std::uint64_t> finiArray() const;

private:
    template <typename T>
    T read(std::uint64_t offset) const;
    std::vector<Elf64_Shdr> sections(std::uint32_t type) const;
    std::string stringAt(std::uint32_t table, std::uint64_t offset) const;
    std::vector<Symbol> symbolsOf(std::uint32_t sectionType) const;
    std::vector<std::uint64_t> pointerArray(std::uint32_t sectionType) const;

    std::vector<unsigned char> bytes;
};

}  // namespace sonoloom::extensions::rnnoise::test
