// zem_dump's own texts in the terminal's character set: under a ja_JP.EUC-JP
// locale, built with localedef into a folder of the test's own, the texts of
// --check, --map, --diff, the messages and the help come in EUC-JP, while the
// listing stays the export's bytes.
#include "support/dump_process.h"
#include "support/record_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

const std::string kData = ZEM_DATA_DIR "/records/";

// text converted from UTF-8 to EUC-JP; empty when it cannot be.
std::string EucJpFromUtf8(const std::string& text)
{
    iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    const std::size_t n = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (n == static_cast<std::size_t>(-1))
        return std::string();
    out.resize(out.size() - outLeft);
    return out;
}

class ZemDumpLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new CTempDir;
        // localedef warns about things of no matter here; what counts is
        // that the locale is there.
        const std::string command =
            "localedef -f EUC-JP -i ja_JP '" + s_dir->Path("ja_JP.EUC-JP") + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(s_dir->Path("ja_JP.EUC-JP/LC_CTYPE")))
            << "localedef could not build ja_JP.EUC-JP (the locales package holds its sources)";
    }

    // zem_dump under ja_JP.EUC-JP, and under the C locale.
    static DumpRun RunEucJp(const std::vector<std::string>& args)
    {
        const std::string locpath = s_dir->Path("");
        return RunDump(args, [locpath] {
            setenv("LOCPATH", locpath.c_str(), 1);
            setenv("LC_ALL", "ja_JP.EUC-JP", 1);
        });
    }
    static DumpRun RunC(const std::vector<std::string>& args) { return RunDump(args); }

    static CTempDir* s_dir;
};

CTempDir* ZemDumpLocale::s_dir = nullptr;

TEST_F(ZemDumpLocale, TextsOfTheModesAndMessagesAreInEucJp)
{
    CTempDir dir;
    const std::string a = dir.Write("a.mot", S1(0x1000, Bytes(16)) + "\nS9031000EC\n");
    const std::string b = dir.Write("b.mot", S1(0x1000, Bytes(8)) + "\n");
    const std::string notes = dir.Write("notes.txt", "hello\n");
    const std::vector<std::vector<std::string>> cases{
        {"--check", kData + "faulty.mot"},
        {"--utf8", "--check", kData + "faulty.hex"},  // --utf8 is the listing's only
        {"--map", kData + "faulty.hex"},
        {"--diff", a, b},
        {"--map", notes},
    };
    for (const auto& args : cases) {
        const DumpRun utf8 = RunC(args);
        const DumpRun euc = RunEucJp(args);
        const std::string what = args[args.size() - 2];
        EXPECT_EQ(euc.exitCode, utf8.exitCode) << what;
        ASSERT_FALSE(utf8.out.empty() && utf8.err.empty()) << what;
        EXPECT_EQ(euc.out, EucJpFromUtf8(utf8.out)) << what;
        EXPECT_EQ(euc.err, EucJpFromUtf8(utf8.err)) << what;
        // Japanese text there is, so the two differ.
        EXPECT_NE(euc.out + euc.err, utf8.out + utf8.err) << what;
    }
    // The map's note names the records in half-width katakana: EUC-JP
    // writes each after the byte 8E.
    const DumpRun map = RunEucJp({"--map", kData + "faulty.hex"});
    EXPECT_NE(map.err.find("\x8E\xDA\x8E\xBA"), std::string::npos) << map.err;  // ﾚｺ
}

TEST_F(ZemDumpLocale, TheListingStaysTheExportsBytesAndTheHelpIsTheSame)
{
    const std::string file = kData + "faulty.mot";
    const DumpRun c = RunC({file});
    const DumpRun euc = RunEucJp({file});
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(euc.out, c.out);
    ASSERT_FALSE(c.out.empty());
    // --utf8: UTF-8 whatever the locale.
    EXPECT_EQ(RunEucJp({"--utf8", file}).out, RunC({"--utf8", file}).out);
    EXPECT_EQ(RunEucJp({"--help"}).out, RunC({"--help"}).out);
}

TEST_F(ZemDumpLocale, SearchTextTypedInEucJpIsFound)
{
    CTempDir dir;
    // A header record holding "ﾃｽﾄ" in Shift-JIS (B3 BD C4? no: ﾃ=C3 ｽ=BD ﾄ=C4).
    const std::string file = dir.Write("h.mot", SRec('0', {0, 0}, {0xC3, 0xBD, 0xC4}) + "\nS9030000FC\n");
    const DumpRun c = RunC({"--find", "ﾃｽﾄ", "--pane", "right", file});
    const DumpRun euc = RunEucJp({"--find", EucJpFromUtf8("ﾃｽﾄ"), "--pane", "right", file});
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_EQ(euc.exitCode, 0) << euc.err;
    EXPECT_EQ(euc.out, c.out);
}

} // namespace
