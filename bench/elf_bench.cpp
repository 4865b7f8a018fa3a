// The build's ELF file with many symbols: the time to read it (sections,
// symbols, sorting), the memory the tables take, and look-ups by address and
// by name as the window's hover, status bar and go to make them.
//
//   elf_bench [SYMBOLS [LOOKUPS]]     (1000000 and 10000 unless given)
//
// The file is written first through libelf: a 32-bit ARM program whose
// .text holds SYMBOLS functions of 16 bytes each (named in another order than
// their addresses) and whose .data runs in RAM and loads after the code.
#include "records/elf_symbols.h"
#include "support/elf_fixture.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resident memory now, in KiB.
long ResidentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const int lookups = argc > 2 ? std::atoi(argv[2]) : 10000;
    CTempDir dir;
    ElfLayout layout;
    layout.sections = {{".text", 0x08000000, 0x08000000, std::string(count * 16, '\0')},
                     {".data", 0x20000000, 0x08000000 + count * 16, std::string(4096, '\1')}};
    layout.symbols.reserve(count + 1);
    char name[32];
    for (std::size_t i = 0; i < count; ++i) {
        // Names in another order than the addresses, as a linker's are.
        std::snprintf(name, sizeof name, "function_%07zu", (i * 7919) % count);
        layout.symbols.push_back({name, 0x08000000 + i * 16 + 1, 16, 0, true, true});
    }
    layout.symbols.push_back({"state", 0x20000000, 4096, 1, false, true});
    const std::string path = dir.Path("big.elf");
    if (!WriteElf(path, layout)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 2;
    }
    layout = ElfLayout();
    std::printf("file: %zu symbols, %.1f MB\n", count + 1,
                static_cast<double>(CTempDir::Read(path).size()) / 1e6);

    double bestLoad = 1e30;
    for (int run = 0; run < 3; ++run) {
        CElfSymbols elf;
        const auto t0 = std::chrono::steady_clock::now();
        if (!elf.Load(path))
            return 2;
        bestLoad = std::min(bestLoad, Seconds(t0));
    }
    const long before = ResidentKiB();
    CElfSymbols elf;
    elf.Load(path);
    const long after = ResidentKiB();
    std::printf("load (best of 3): %.3f s; resident growth %.1f MB (file image %.1f MB + tables)\n", bestLoad,
                static_cast<double>(after - before) / 1024.0,
                static_cast<double>(CTempDir::Read(path).size()) / 1e6);
    std::printf("tables: %zu symbols x %zu bytes\n", elf.GetSymbols().size(), sizeof(CElfSymbol));

    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint64_t> pick(0, count * 16 - 1);
    std::vector<std::uint64_t> addresses(static_cast<std::size_t>(lookups));
    for (auto& a : addresses)
        a = 0x08000000 + pick(random);
    auto t0 = std::chrono::steady_clock::now();
    std::size_t wrong = 0;
    for (std::uint64_t a : addresses) {
        CElfPlace place;
        if (!elf.Locate(a, &place) || !place.pSymbol || place.pSymbol->nLoad != (a & ~std::uint64_t(15)))
            ++wrong;
    }
    const double locate = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::size_t length = 0;
    for (std::uint64_t a : addresses)
        length += elf.Describe(a).size();
    const double describe = Seconds(t0);
    std::printf("%d look-ups by address: %.2f ms (%.0f ns each); as text: %.2f ms; wrong: %zu\n", lookups,
                locate * 1e3, locate * 1e9 / lookups, describe * 1e3, wrong);

    t0 = std::chrono::steady_clock::now();
    const bool found = elf.FindByName("function_0000000", false, 1).size() == 1;
    const double firstName = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < lookups; ++i) {
        std::snprintf(name, sizeof name, "function_%07zu", static_cast<std::size_t>(pick(random) / 16));
        if (elf.FindByName(name, false, 2).size() != 1)
            ++wrong;
    }
    const double byName = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    const std::size_t prefixed = elf.FindByName("function_00001", true, 1000).size();
    const double prefix = Seconds(t0);
    std::printf("first look-up by name (sorts the names): %.3f s; %d more: %.2f ms; a prefix (%zu names): %.3f ms;"
                " wrong: %zu%s\n",
                firstName, lookups, byName * 1e3, prefixed, prefix * 1e3, wrong, found ? "" : " (first not found)");
    (void)length;
    return wrong == 0 && found ? 0 : 1;
}
