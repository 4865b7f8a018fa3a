// The build's ELF file beside the download file made from it: the allocated
// sections and the function and object symbols, each at its load address,
// which is the address its bytes have in the download file (the LMA: a
// section whose initial values are copied to RAM at start-up sits in flash
// here, not at the address it runs at). No Qt.
//
// The whole file is read into memory once and libelf works on that copy:
// the names stay in the file's string tables, and a build that rewrites the
// file meanwhile cannot pull pages from under the tables (as a mapping of
// the file would). The tables are sorted by load address; a look-up by
// address is a binary search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Elf;
struct Dwarf;

struct CElfSection {
    std::uint64_t nLoad = 0;  // the first load address (LMA)
    std::uint64_t nRun = 0;   // the address it runs at (VMA)
    std::uint64_t nSize = 0;  // bytes, never 0
    const char* pszName = "";
    std::uint64_t LastLoad() const { return nLoad + (nSize - 1); }
    bool HoldsLoad(std::uint64_t address) const { return address >= nLoad && address - nLoad < nSize; }
};

// 32 bytes besides the name, which lives in the file's string table.
struct CElfSymbol {
    std::uint64_t nLoad = 0;   // load address
    std::uint64_t nSize = 0;
    const char* pszName = "";
    std::uint32_t nSection = 0;  // index into GetSections()
    std::uint8_t nRank = 0;      // among symbols at one address, the higher is named
    bool bFunction = false;
};

// Where an address lies: its section, the nearest symbol at or before it in
// that section (null when there is none) and the offset from that symbol
// (or from the section's start).
struct CElfPlace {
    const CElfSection* pSection = nullptr;
    const CElfSymbol* pSymbol = nullptr;
    std::uint64_t nOffset = 0;
};

class CElfSymbols {
public:
    enum class Error {
        none,
        fileError,  // GetErrno says why
        notElf,
        corrupt,    // GetDetail says what libelf found
        tooLarge,
        noSections,  // no section puts bytes into an image
    };

    CElfSymbols();
    ~CElfSymbols();
    CElfSymbols(const CElfSymbols&) = delete;
    CElfSymbols& operator=(const CElfSymbols&) = delete;

    // Reads the file at path (file system encoding). False with GetError set
    // when it is no readable ELF file; what was loaded before is gone either
    // way.
    bool Load(const std::string& path);
    // The same over bytes in memory (copied).
    bool LoadBytes(const void* data, std::size_t size);

    Error GetError() const { return m_error; }
    int GetErrno() const { return m_nErrno; }
    const std::string& GetDetail() const { return m_strDetail; }
    bool IsLoaded() const { return m_error == Error::none && m_pElf != nullptr; }

    // The ELF header's class, byte order and machine (EM_*).
    bool Is64Bit() const { return m_b64; }
    bool IsBigEndian() const { return m_bBigEndian; }
    unsigned GetMachine() const { return m_nMachine; }

    // Sections that put bytes into the image, by load address.
    const std::vector<CElfSection>& GetSections() const { return m_sections; }
    // Function and object symbols of those sections, by load address.
    const std::vector<CElfSymbol>& GetSymbols() const { return m_symbols; }

    const CElfSection* FindSection(std::uint64_t address) const;
    // False when no section holds address.
    bool Locate(std::uint64_t address, CElfPlace* pPlace) const;
    // "symbol+0xOFFSET (section)"; "section+0xOFFSET" when no symbol of the
    // section lies at or before address; "" when no section holds it.
    std::string Describe(std::uint64_t address) const;

    // The symbols named name exactly, by load address; with bPrefix those
    // whose name starts with name, by name. At most nMost of them; *pMore,
    // when given, is set when there were more.
    std::vector<const CElfSymbol*> FindByName(std::string_view name, bool bPrefix, std::size_t nMost,
                                              bool* pMore = nullptr) const;

    // Walks first..last in address order, calling visit(section, from, to)
    // for each part of the range a section covers (the section's whole
    // load range goes with it) and visit(nullptr, from, to) for each part
    // no section covers. Overlapping sections: the first by address counts.
    void ForEachCover(std::uint64_t first, std::uint64_t last,
                      const std::function<void(const CElfSection*, std::uint64_t, std::uint64_t)>& visit) const;

    // The source file and line of the code or data at the load address,
    // from the file's line information; false when it has none for it.
    bool FindSourceLine(std::uint64_t address, std::string* pFile, int* pLine) const;

private:
    void Clear();
    bool Fail(Error error, std::string detail = {});
    bool Read();

    std::vector<char> m_image;
    Elf* m_pElf = nullptr;
    mutable Dwarf* m_pDwarf = nullptr;
    mutable bool m_bDwarfTried = false;
    Error m_error = Error::none;
    int m_nErrno = 0;
    std::string m_strDetail;
    bool m_b64 = false;
    bool m_bBigEndian = false;
    unsigned m_nMachine = 0;
    std::vector<CElfSection> m_sections;
    std::vector<CElfSymbol> m_symbols;
    std::vector<std::uint32_t> m_byName;  // symbol indexes, by name
};
