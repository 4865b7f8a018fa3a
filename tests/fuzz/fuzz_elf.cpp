// Any bytes as the build's ELF file: what libelf makes of them goes through
// the reading of sections and symbols, and every look-up the window and
// zem_dump make (by address, by name, the covering of a range, the source
// line) must answer inside the tables, whatever the file claims.
#include "records/elf_symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CElfSymbols elf;
    if (!elf.LoadBytes(data, size)) {
        if (elf.GetError() == CElfSymbols::Error::none)
            std::abort();  // a refusal always says why
        return 0;
    }
    const auto& sections = elf.GetSections();
    const auto& symbols = elf.GetSymbols();
    if (sections.empty())
        std::abort();  // a file without sections is refused
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const CElfSection& s = sections[i];
        if (s.nSize == 0 || s.LastLoad() < s.nLoad || (i > 0 && sections[i - 1].nLoad > s.nLoad))
            std::abort();
    }
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const CElfSymbol& y = symbols[i];
        if (y.nSection >= sections.size() || !sections[y.nSection].HoldsLoad(y.nLoad)
            || (i > 0 && symbols[i - 1].nLoad > y.nLoad))
            std::abort();
    }
    // Look-ups at the edges of every section (a few of them) and around.
    const std::size_t most = std::min<std::size_t>(sections.size(), 16);
    for (std::size_t i = 0; i < most; ++i) {
        const CElfSection& s = sections[i];
        for (std::uint64_t a : {s.nLoad - 1, s.nLoad, s.nLoad + s.nSize / 2, s.LastLoad(), s.LastLoad() + 1}) {
            CElfPlace place;
            if (elf.Locate(a, &place) && (!place.pSection || !place.pSection->HoldsLoad(a)))
                std::abort();
            (void)elf.Describe(a);
            std::string file;
            int line = 0;
            (void)elf.FindSourceLine(a, &file, &line);
        }
        std::uint64_t covered = 0;
        elf.ForEachCover(s.nLoad, s.LastLoad(), [&](const CElfSection*, std::uint64_t from, std::uint64_t to) {
            if (to < from)
                std::abort();
            covered += to - from + 1;
        });
        if (covered != s.nSize)
            std::abort();
    }
    if (!symbols.empty()) {
        const std::string name = symbols[symbols.size() / 2].pszName;
        if (elf.FindByName(name, false, 4).empty())
            std::abort();
        (void)elf.FindByName(name.substr(0, 1), true, 8);
    }
    return 0;
}
