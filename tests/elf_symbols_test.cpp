// The build's ELF file read for names: sections and symbols at their load
// addresses, held against readelf and nm of the same file and against the
// bytes objcopy put into the download file.
#include "records/elf_symbols.h"

#include "support/elf_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::uint64_t Hex(const std::string& text)
{
    return std::stoull(text, nullptr, 16);
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

struct ReadelfSection {
    std::uint64_t addr, offset, size;
    bool alloc;
    std::string type;
};

// readelf -S -W: the sections by name.
std::map<std::string, ReadelfSection> ReadelfSections(const std::string& elf)
{
    std::map<std::string, ReadelfSection> sections;
    std::istringstream in(RunShell("readelf -S -W '" + elf + "'"));
    for (std::string line; std::getline(in, line);) {
        const auto close = line.find(']');
        if (line.find("  [") != 0 || close == std::string::npos)
            continue;
        const std::vector<std::string> w = Words(line.substr(close + 1));
        if (w.size() < 9 || w[1] == "Type")
            continue;
        const bool flags = w.size() >= 10;
        sections[w[0]] = {Hex(w[2]), Hex(w[3]), Hex(w[4]), flags && w[6].find('A') != std::string::npos, w[1]};
    }
    return sections;
}

struct ReadelfLoad {
    std::uint64_t offset, vaddr, paddr, filesz;
};

std::vector<ReadelfLoad> ReadelfLoads(const std::string& elf)
{
    std::vector<ReadelfLoad> loads;
    std::istringstream in(RunShell("readelf -l -W '" + elf + "'"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = Words(line);
        if (w.size() >= 6 && w[0] == "LOAD")
            loads.push_back({Hex(w[1]), Hex(w[2]), Hex(w[3]), Hex(w[4])});
    }
    return loads;
}

// The bytes of an S-record file by address.
std::map<std::uint64_t, unsigned> SrecBytes(const std::string& path)
{
    std::map<std::uint64_t, unsigned> bytes;
    std::istringstream in(CTempDir::Read(path));
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
            continue;
        const std::size_t addressBytes = static_cast<std::size_t>(line[1] - '0') + 1;
        const std::size_t count = Hex(line.substr(2, 2));
        const std::uint64_t address = Hex(line.substr(4, addressBytes * 2));
        for (std::size_t i = 0; i + addressBytes + 1 < count; ++i)
            bytes[address + i] = static_cast<unsigned>(Hex(line.substr(4 + addressBytes * 2 + i * 2, 2)));
    }
    return bytes;
}

const CElfSymbol* Named(const CElfSymbols& elf, const std::string& name)
{
    const auto found = elf.FindByName(name, false, 10);
    return found.size() == 1 ? found[0] : nullptr;
}

class ElfProgramTest : public ::testing::TestWithParam<bool> {};

// Every allocated section with bytes is there at the load address readelf's
// segments give it, .data's in flash; every symbol nm lists is there at the
// load address of its run address; and the download file holds .data's
// initial values at the load addresses the symbols were given.
TEST_P(ElfProgramTest, SectionsAndSymbolsSitAtTheirLoadAddresses)
{
    CTempDir dir;
    const ElfProgram program = BuildElfProgram(dir, GetParam());
    ASSERT_EQ(program.error, "");
    CElfSymbols elf;
    ASSERT_TRUE(elf.Load(program.elf)) << static_cast<int>(elf.GetError()) << elf.GetDetail();
    EXPECT_EQ(elf.Is64Bit(), !GetParam());
    EXPECT_FALSE(elf.IsBigEndian());

    const auto readelf = ReadelfSections(program.elf);
    const auto loads = ReadelfLoads(program.elf);
    std::map<std::string, const CElfSection*> ours;
    for (const CElfSection& s : elf.GetSections())
        ours[s.pszName] = &s;
    int expected = 0;
    for (const auto& [name, r] : readelf) {
        if (!r.alloc || r.type == "NOBITS" || r.size == 0) {
            EXPECT_EQ(ours.count(name), 0u) << name;
            continue;
        }
        ++expected;
        ASSERT_EQ(ours.count(name), 1u) << name;
        const CElfSection& s = *ours[name];
        EXPECT_EQ(s.nRun, r.addr) << name;
        EXPECT_EQ(s.nSize, r.size) << name;
        std::uint64_t lma = r.addr;
        for (const ReadelfLoad& l : loads)
            if (r.offset >= l.offset && r.offset < l.offset + l.filesz)
                lma = l.paddr + (r.offset - l.offset);
        EXPECT_EQ(s.nLoad, lma) << name;
    }
    EXPECT_EQ(static_cast<int>(elf.GetSections().size()), expected);
    ASSERT_EQ(ours.count(".data"), 1u);
    EXPECT_EQ(ours[".data"]->nRun, 0x20000000u);
    EXPECT_GE(ours[".data"]->nLoad, 0x08000000u);
    EXPECT_LT(ours[".data"]->nLoad, 0x08040000u);

    // nm: value, type letter, name.
    std::istringstream nm(RunShell("nm --defined-only '" + program.elf + "'"));
    int listed = 0;
    for (std::string line; std::getline(nm, line);) {
        const std::vector<std::string> w = Words(line);
        ASSERT_EQ(w.size(), 3u) << line;
        if (std::string("TtDdRr").find(w[1]) == std::string::npos)
            continue;
        ++listed;
        const CElfSymbol* symbol = Named(elf, w[2]);
        ASSERT_NE(symbol, nullptr) << w[2];
        const CElfSection& s = elf.GetSections()[symbol->nSection];
        EXPECT_EQ(symbol->nLoad, s.nLoad + (Hex(w[0]) - s.nRun)) << w[2];
    }
    EXPECT_EQ(static_cast<int>(elf.GetSymbols().size()), listed);
    EXPECT_GE(listed, 6);  // counter, table, banner, helper, compute, _start

    const auto bytes = SrecBytes(program.srec);
    const CElfSymbol* counter = Named(elf, "counter");
    const CElfSymbol* table = Named(elf, "table");
    ASSERT_TRUE(counter && table);
    ASSERT_EQ(bytes.count(counter->nLoad), 1u);
    EXPECT_EQ(bytes.at(counter->nLoad), 5u);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(bytes.at(table->nLoad + i * 4), i + 1);
    // Every byte of the download file lies in a section.
    for (const auto& [address, value] : bytes)
        ASSERT_NE(elf.FindSection(address), nullptr) << std::hex << address;
}

INSTANTIATE_TEST_SUITE_P(HostAnd32Bit, ElfProgramTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Elf32" : "Elf64"; });

TEST(ElfSymbolsTest, NamesAnAddressAndFindsANameAndASourceLine)
{
    CTempDir dir;
    const ElfProgram program = BuildElfProgram(dir);
    ASSERT_EQ(program.error, "");
    CElfSymbols elf;
    ASSERT_TRUE(elf.Load(program.elf));
    const CElfSymbol* compute = Named(elf, "compute");
    const CElfSymbol* table = Named(elf, "table");
    ASSERT_TRUE(compute && table);
    EXPECT_EQ(elf.Describe(compute->nLoad), "compute+0x0 (.text)");
    EXPECT_EQ(elf.Describe(compute->nLoad + 3), "compute+0x3 (.text)");
    EXPECT_EQ(elf.Describe(table->nLoad + 0x11), "table+0x11 (.data)");
    EXPECT_EQ(elf.Describe(0x07FFFFFF), "");
    EXPECT_EQ(elf.Describe(0x20000000), "") << "a run address is no load address here";

    // A prefix, sorted by name; an exact name only itself.
    std::vector<std::string> names;
    for (const CElfSymbol* s : elf.FindByName("c", true, 10))
        names.push_back(s->pszName);
    EXPECT_EQ(names, (std::vector<std::string>{"compute", "counter"}));
    bool more = false;
    EXPECT_EQ(elf.FindByName("c", true, 1, &more).size(), 1u);
    EXPECT_TRUE(more);
    EXPECT_TRUE(elf.FindByName("comput", false, 10).empty());

    // The line information speaks of run addresses: .data's load address
    // is no code, helper's is the line of its body.
    const CElfSymbol* helper = Named(elf, "helper");
    ASSERT_NE(helper, nullptr);
    std::string file;
    int line = 0;
    ASSERT_TRUE(elf.FindSourceLine(helper->nLoad, &file, &line));
    EXPECT_NE(file.find("prog.c"), std::string::npos) << file;
    EXPECT_GE(line, 4);
    EXPECT_LE(line, 6);
    EXPECT_FALSE(elf.FindSourceLine(0x07000000, &file, &line));
}

// The covering of address ranges: parts in sections with them, gaps alone.
TEST(ElfSymbolsTest, CoverWalksSectionsAndGapsInOrder)
{
    CTempDir dir;
    ElfLayout layout;
    layout.sections = {{".a", 0x100, 0x100, std::string(0x10, 'a')}, {".b", 0x120, 0x120, std::string(0x10, 'b')}};
    const std::string path = dir.Path("c.elf");
    ASSERT_TRUE(WriteElf(path, layout));
    CElfSymbols elf;
    ASSERT_TRUE(elf.Load(path));
    std::string walk;
    elf.ForEachCover(0xF0, 0x140, [&](const CElfSection* s, std::uint64_t from, std::uint64_t to) {
        char text[64];
        std::snprintf(text, sizeof text, "%s:%llx-%llx ", s ? s->pszName : "-", static_cast<unsigned long long>(from),
                      static_cast<unsigned long long>(to));
        walk += text;
    });
    EXPECT_EQ(walk, "-:f0-ff .a:100-10f -:110-11f .b:120-12f -:130-140 ");
    walk.clear();
    elf.ForEachCover(0x104, 0x106, [&](const CElfSection* s, std::uint64_t from, std::uint64_t to) {
        walk += std::string(s ? s->pszName : "-") + std::to_string(to - from);
    });
    EXPECT_EQ(walk, ".a2");
}

// 32-bit big-endian ARM: the byte order undone, the Thumb bit taken off the
// function's address, load addresses from the segments, several symbols at
// one address named by the global one.
TEST(ElfSymbolsTest, BigEndianArmWithThumbFunctions)
{
    CTempDir dir;
    ElfLayout layout;
    layout.byteOrder = ELFDATA2MSB;
    layout.sections = {{".text", 0x08000000, 0x08000000, std::string(0x40, '\x01')},
                     {".data", 0x20000000, 0x08000040, std::string(0x20, '\x02')}};
    layout.symbols = {{"main", 0x08000011, 0x10, 0, true, true},
                    {"local_alias", 0x08000010, 0, 0, true, false},
                    {"reset", 0x08000001, 0x10, 0, true, true},
                    {"state", 0x20000008, 8, 1, false, true}};
    const std::string path = dir.Path("arm.elf");
    ASSERT_TRUE(WriteElf(path, layout));
    CElfSymbols elf;
    ASSERT_TRUE(elf.Load(path)) << elf.GetDetail();
    EXPECT_TRUE(elf.IsBigEndian());
    EXPECT_FALSE(elf.Is64Bit());
    EXPECT_EQ(elf.GetMachine(), unsigned(EM_ARM));
    EXPECT_EQ(elf.Describe(0x08000000), "reset+0x0 (.text)");
    EXPECT_EQ(elf.Describe(0x08000012), "main+0x2 (.text)");
    EXPECT_EQ(elf.Describe(0x0800004A), "state+0x2 (.data)");
    EXPECT_EQ(elf.Describe(0x08000042), ".data+0x2");
    ASSERT_EQ(elf.FindByName("state", false, 5).size(), 1u);
    EXPECT_EQ(elf.FindByName("state", false, 5)[0]->nLoad, 0x08000048u);
}

// Bad input: a clear error, or what could be read; never a crash.
TEST(ElfSymbolsTest, BadFilesAreRefusedWithAReason)
{
    CTempDir dir;
    const ElfProgram program = BuildElfProgram(dir);
    ASSERT_EQ(program.error, "");
    const std::string whole = CTempDir::Read(program.elf);
    CElfSymbols elf;

    EXPECT_FALSE(elf.Load(dir.Path("missing.elf")));
    EXPECT_EQ(elf.GetError(), CElfSymbols::Error::fileError);
    EXPECT_EQ(elf.GetErrno(), ENOENT);
    EXPECT_FALSE(elf.Load(dir.Path("")));
    EXPECT_EQ(elf.GetError(), CElfSymbols::Error::fileError);
    EXPECT_EQ(elf.GetErrno(), EISDIR);
    EXPECT_FALSE(elf.Load(program.srec));
    EXPECT_EQ(elf.GetError(), CElfSymbols::Error::notElf);
    EXPECT_FALSE(elf.Load(dir.Write("empty.elf", "")));
    EXPECT_EQ(elf.GetError(), CElfSymbols::Error::notElf);

    // Cut anywhere, the header or the tables gone: refused or read in part.
    for (std::size_t cut : {std::size_t(4), std::size_t(20), std::size_t(63), std::size_t(64), whole.size() / 2,
                            whole.size() - 1}) {
        const bool loaded = elf.Load(dir.Write("cut.elf", whole.substr(0, cut)));
        EXPECT_TRUE(loaded || elf.GetError() == CElfSymbols::Error::corrupt
                    || elf.GetError() == CElfSymbols::Error::notElf || elf.GetError() == CElfSymbols::Error::noSections)
            << cut;
        if (loaded)
            elf.Describe(0x08000000);
    }
    // The section headers' offset pointed past the end.
    std::string corrupt = whole;
    for (int i = 0; i < 8; ++i)
        corrupt[0x28 + static_cast<std::size_t>(i)] = '\x7F';
    EXPECT_FALSE(elf.Load(dir.Write("corrupt.elf", corrupt)));
    EXPECT_EQ(elf.GetError(), CElfSymbols::Error::corrupt);
    EXPECT_FALSE(elf.IsLoaded());
    // Only sections that take no room in an image: nothing to name.
    ElfLayout empty;
    ASSERT_TRUE(WriteElf(dir.Path("nothing.elf"), empty));
    EXPECT_FALSE(elf.Load(dir.Path("nothing.elf")));
    EXPECT_EQ(elf.GetError(), CElfSymbols::Error::noSections);

    // Stripped: the sections stay, no symbol; every look-up says the section.
    const std::string stripped = dir.Path("stripped.elf");
    int status = 0;
    RunShell("objcopy --strip-all '" + program.elf + "' '" + stripped + "'", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(elf.Load(stripped));
    EXPECT_TRUE(elf.GetSymbols().empty());
    EXPECT_FALSE(elf.GetSections().empty());
    EXPECT_EQ(elf.Describe(0x08000000), ".text+0x0");
    EXPECT_TRUE(elf.FindByName("compute", false, 10).empty());
    EXPECT_TRUE(elf.FindByName("", true, 10).empty());
}

} // namespace
