// zem_dump --elf: the map's sections, the comparison's symbols and go to by
// name, over a program built by the test and the download file objcopy made
// of it.
#include "records/elf_symbols.h"

#include "support/dump_process.h"
#include "support/elf_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

std::string Hex8(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIX64, value);
    return text;
}

class ZemDumpElfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program = BuildElfProgram(m_dir);
        ASSERT_EQ(m_program.error, "");
        ASSERT_TRUE(m_elf.Load(m_program.elf));
    }
    std::uint64_t Address(const char* name) const
    {
        const auto found = m_elf.FindByName(name, false, 2);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? 0 : found[0]->nLoad;
    }
    CTempDir m_dir;
    ElfProgram m_program;
    CElfSymbols m_elf;
};

// After each range, its sections by their whole load ranges; bytes a
// section-less record adds (a stray record far above) are said to be so.
TEST_F(ZemDumpElfTest, MapGivesTheSectionsOfEachRangeAndTheBytesOfNone)
{
    // 4 bytes at 10000000 that no section holds, in a range of their own.
    const std::string stray = "S30910000000DEADBEEF" "" ;
    std::string srec = CTempDir::Read(m_program.srec);
    unsigned sum = 0x09 + 0x10 + 0xDE + 0xAD + 0xBE + 0xEF;
    char check[8];
    std::snprintf(check, sizeof check, "%02X", ~sum & 0xFF);
    srec.insert(srec.find("\nS7") + 1, stray + check + "\n");
    const std::string path = m_dir.Write("stray.mot", srec);

    const DumpRun plain = RunDump({"--map", path});
    const DumpRun run = RunDump({"--elf", m_program.elf, "--map", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string expected;
    std::size_t at = 0;
    while (at < plain.out.size()) {
        const std::size_t end = plain.out.find('\n', at);
        const std::string line = plain.out.substr(at, end - at);
        expected += line + "\n";
        at = end + 1;
        if (line.size() < 17 || line[8] != '-')
            continue;
        const std::uint64_t first = std::stoull(line.substr(0, 8), nullptr, 16);
        const std::uint64_t last = std::stoull(line.substr(9, 8), nullptr, 16);
        for (const CElfSection& s : m_elf.GetSections())
            if (s.nLoad <= last && s.LastLoad() >= first)
                expected += std::string("  ") + s.pszName + " " + Hex8(s.nLoad) + "-" + Hex8(s.LastLoad()) + "\n";
        if (first == 0x10000000)
            expected += "  ｾｸｼｮﾝ外 10000000-10000003\n";
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.out.find("  .data "), std::string::npos);
    EXPECT_NE(run.out.find("  ｾｸｼｮﾝ外 10000000-10000003\n"), std::string::npos);
}

// --goto by name puts at the top the line the address would; "0x" is
// always an address; a name the file lacks is said so, with status 3.
TEST_F(ZemDumpElfTest, GoToTakesASymbolsName)
{
    for (const char* name : {"compute", "table", "banner"}) {
        const DumpRun byAddress = RunDump({"--goto", "0x" + Hex8(Address(name)), m_program.srec});
        const DumpRun byName = RunDump({"--goto", name, "--elf", m_program.elf, m_program.srec});
        ASSERT_EQ(byAddress.exitCode, 0) << name << byAddress.err;
        EXPECT_EQ(byName.exitCode, 0) << name << byName.err;
        EXPECT_EQ(byName.out, byAddress.out) << name;
    }
    const DumpRun hex = RunDump({"--elf", m_program.elf, "--goto", "0x" + Hex8(Address("compute")), m_program.hex});
    EXPECT_EQ(hex.exitCode, 0) << hex.err;
    EXPECT_EQ(hex.out, RunDump({"--elf", m_program.elf, "--goto", "compute", m_program.hex}).out);

    const DumpRun missing = RunDump({"--elf", m_program.elf, "--goto", "no_such_symbol", m_program.srec});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no_such_symbol"), std::string::npos) << missing.err;
}

// Each run of the comparison ends in the symbol before its first address.
TEST_F(ZemDumpElfTest, DiffNamesTheSymbolOfEachRun)
{
    const std::uint64_t table = Address("table");
    // The byte at table+7 changed in its record, the checksum made again.
    std::string srec = CTempDir::Read(m_program.srec);
    bool changedOne = false;
    for (std::size_t at = 0; at < srec.size() && !changedOne; at = srec.find('\n', at) + 1) {
        if (srec.compare(at, 2, "S3") != 0)
            continue;
        const unsigned count = static_cast<unsigned>(std::stoul(srec.substr(at + 2, 2), nullptr, 16));
        const std::uint64_t address = std::stoull(srec.substr(at + 4, 8), nullptr, 16);
        if (table + 7 < address || table + 7 >= address + count - 5)
            continue;
        const std::size_t digit = at + 12 + static_cast<std::size_t>(table + 7 - address) * 2;
        srec.replace(digit, 2, "FF");
        unsigned sum = 0;
        for (unsigned i = 0; i < count; ++i)
            sum += static_cast<unsigned>(std::stoul(srec.substr(at + 2 + i * 2, 2), nullptr, 16));
        char check[8];
        std::snprintf(check, sizeof check, "%02X", ~sum & 0xFF);
        srec.replace(at + 2 + count * 2, 2, check);
        changedOne = true;
    }
    ASSERT_TRUE(changedOne);
    const std::string changed = m_dir.Write("changed.mot", srec);
    const DumpRun run = RunDump({"--elf", m_program.elf, "--diff", m_program.srec, changed});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find(Hex8(table + 7) + "-" + Hex8(table + 7) + " 1 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  table+0x7 (.data)\n"), std::string::npos) << run.out;
}

// An ELF file that cannot be read stops the run before anything is printed.
TEST_F(ZemDumpElfTest, BadElfFilesAreRefused)
{
    struct Case {
        std::string elf;
        std::string says;
    };
    const Case cases[] = {
        {m_dir.Path("missing.elf"), "ELF ﾌｧｲﾙを読めません"},
        {m_program.srec, "ELF ﾌｧｲﾙではありません"},
        {m_dir.Write("cut.elf", CTempDir::Read(m_program.elf).substr(0, 100)), "ELF ﾌｧｲﾙが壊れています"},
    };
    for (const Case& c : cases) {
        const DumpRun run = RunDump({"--elf", c.elf, "--map", m_program.srec});
        EXPECT_EQ(run.exitCode, 2) << c.elf;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunDump({"--elf", m_program.elf, m_program.srec}).exitCode, 2) << "only with --map, --diff, --goto";
    EXPECT_EQ(RunDump({"--elf", m_program.elf, "--check", m_program.srec}).exitCode, 2);
}

} // namespace
