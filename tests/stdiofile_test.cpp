// The text-file reader against a plain reference splitter, over buffer sizes
// small enough that lines, CR LF pairs and the 0x1A end run across refills;
// and what the file classes' Open does with its flags.
#include "base/file.h"
#include "support/reference_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

std::vector<std::string> Samples()
{
    std::vector<std::string> samples = {
        "", "\n", "\r\n", "S1", "S1\r", "S1\r\r\n", "a\rb\nc", "\n\n\r\n\n",
        "S1 line\r\nS2\n\x1AS3 after the end\n", std::string(70, 'x') + "\r\n" + std::string(33, 'y'),
    };
    // A fixed seed makes the 200 random samples the same on every run, so a failing case can be
    // reproduced from its trace.
    std::mt19937 random(7);
    // The newline appears twice, so it is drawn twice as often as any other byte. The high byte
    // and the NUL put bytes that are not plain text inside lines.
    const char alphabet[] = {'S', '1', '\r', '\n', '\n', 'A', '\x82', '\0'};
    for (int i = 0; i < 200; ++i) {
        std::string s;
        // Each random sample is 0 to 119 bytes long.
        const int n = static_cast<int>(random() % 120);
        for (int k = 0; k < n; ++k)
            s += alphabet[random() % sizeof alphabet];
        samples.push_back(s);
    }
    return samples;
}

TEST(StdioFileTest, ReadStringAndScanLinesAgreeWithTheReference)
{
    CTempDir dir;
    for (const std::string& bytes : Samples()) {
        const std::string path = dir.Write("f.txt", bytes);
        const std::vector<ReferenceLine> expected = ReferenceLines(bytes);
        // The sizes 16 to 32 are smaller than the 70-byte line, so lines are split across refills.
        // The odd sizes move the refill boundaries so a CR LF pair can be split. 4096 holds any
        // sample whole.
        for (size_t buffer : {16, 17, 19, 32, 4096}) {
            SCOPED_TRACE(testing::Message() << "buffer " << buffer << " bytes " << testing::PrintToString(bytes));
            CStdioFile reader(buffer);
            ASSERT_TRUE(reader.Open(path, CStdioFile::modeRead));
            CString line;
            for (const ReferenceLine& want : expected) {
                ASSERT_TRUE(reader.ReadString(line));
                EXPECT_EQ(line, want.text);
                // After each line, the position must be the reference's offset of the next line's
                // first byte.
                EXPECT_EQ(reader.GetPosition(), want.next);
            }
            // Once the reference lines run out, ReadString must report the end.
            EXPECT_FALSE(reader.ReadString(line));

            CStdioFile scanner(buffer);
            ASSERT_TRUE(scanner.Open(path, CStdioFile::modeRead));
            size_t i = 0;
            // The callback gets the line length, its first byte as 0 to 255 (or -1 for an empty
            // line) and the offset after the line. It returns true for every line.
            scanner.ScanLines([&](FileOffset length, int first, FileOffset next) {
                // This catches extra callbacks, and the guard below keeps them from indexing past
                // the reference.
                EXPECT_LT(i, expected.size());
                if (i < expected.size()) {
                    const std::string& text = expected[i].text;
                    EXPECT_EQ(length, static_cast<FileOffset>(text.size()));
                    EXPECT_EQ(first, text.empty() ? -1 : static_cast<unsigned char>(text[0]));
                    EXPECT_EQ(next, expected[i].next);
                }
                ++i;
                return true;
            });
            EXPECT_EQ(i, expected.size());
        }
    }
}

TEST(StdioFileTest, LineBlocksAreWholeLinesThatAddUpToTheText)
{
    CTempDir dir;
    for (const std::string& bytes : Samples()) {
        const std::string path = dir.Write("f.txt", bytes);
        // The expected text is everything before the first 0x1A. When there is none, find gives
        // npos and substr keeps the whole string. For example, the fixed sample "S1
        // line\r\nS2\n\x1AS3 after the end\n" gives "S1 line\r\nS2\n".
        const std::string text = bytes.substr(0, bytes.find('\x1A'));
        for (size_t buffer : {16, 23, 4096}) {
            SCOPED_TRACE(testing::Message() << "buffer " << buffer << " bytes " << testing::PrintToString(bytes));
            CStdioFile reader(buffer);
            ASSERT_TRUE(reader.Open(path, CStdioFile::modeRead));
            std::string joined;
            const char* data = nullptr;
            size_t length = 0;
            while (reader.ReadLineBlock(&data, &length)) {
                ASSERT_GT(length, 0u);
                joined.append(data, length);
                // Every block but the last ends at a line end.
                if (joined.size() < text.size()) {
                    EXPECT_EQ(data[length - 1], '\n');
                }
            }
            // The blocks must join to the raw text, CR bytes included, with nothing dropped or
            // repeated at buffer edges.
            EXPECT_EQ(joined, text);
        }
    }
}

TEST(StdioFileTest, SeekReturnsToARecordedPosition)
{
    CTempDir dir;
    const std::string path = dir.Write("f.txt", "one\r\ntwo\nthree\n");
    CStdioFile reader(16);
    ASSERT_TRUE(reader.Open(path, CStdioFile::modeRead));
    CString line;
    reader.ReadString(line);
    // "one\r\n" is five bytes, so this records offset 5, where "two" starts.
    const FileOffset second = reader.GetPosition();
    reader.ReadString(line);
    reader.ReadString(line);
    EXPECT_FALSE(reader.ReadString(line));
    reader.Seek(second, CStdioFile::begin);
    ASSERT_TRUE(reader.ReadString(line));
    EXPECT_EQ(line, "two");
    // The file is 15 bytes long, so offset 1000 is past its end and reading there must find no
    // line.
    reader.Seek(1000, CStdioFile::begin);
    EXPECT_FALSE(reader.ReadString(line));
}

// The access mode of every descriptor this process holds on path.
std::vector<int> AccessModesOf(const std::string& path)
{
    std::vector<int> modes;
    const std::filesystem::path target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // This skips descriptors whose link cannot be read or points at another file, such as the
        // directory iterator's own descriptor.
        if (std::filesystem::read_symlink(entry.path(), error) != target || error)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                // The flags field is octal. Masking keeps only the access mode, e.g. 0100002 &
                // O_ACCMODE gives 2, O_RDWR.
                modes.push_back(static_cast<int>(std::stol(octal, nullptr, 8)) & O_ACCMODE);
                break;
            }
        }
    }
    return modes;
}

TEST(FileOpenFlags, TheReaderOpensReadOnlyWhateverItIsTold)
{
    CTempDir dir;
    const std::string path = dir.Write("f.mot", "S1\n");
    // ~0u sets every flag bit, write bits included, yet the reader must still hold one read-only
    // descriptor.
    for (const UINT flags : {UINT{CStdioFile::modeRead}, UINT{CStdioFile::modeRead | CStdioFile::typeText}, ~0u}) {
        CStdioFile reader;
        ASSERT_TRUE(reader.Open(path, flags));
        EXPECT_EQ(AccessModesOf(path), std::vector<int>{O_RDONLY}) << flags;
    }
    // With every reader out of scope, no descriptor on the file may remain.
    EXPECT_TRUE(AccessModesOf(path).empty());
}

TEST(FileOpenFlags, OutputFileCreatesOnlyWithModeCreateAndWritesOnlyWithModeWrite)
{
    CTempDir dir;
    const std::string missing = dir.Path("missing.txt");
    CFileException error;
    {
        CFile file;
        // Without modeCreate, a missing file is an error and is not made.
        EXPECT_FALSE(file.Open(missing, CFile::modeWrite, &error));
        EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
    // An existing file without modeCreate: written from its start, not emptied.
    const std::string existing = dir.Write("existing.txt", "12345");
    {
        CFile file;
        ASSERT_TRUE(file.Open(existing, CFile::modeWrite));
        // Opening for writing does not truncate the file.
        EXPECT_EQ(CTempDir::Read(existing), "12345");
        file.Write("AB", 2);
        file.Close();
    }
    // The two bytes overwrite the start and the rest stays.
    EXPECT_EQ(CTempDir::Read(existing), "AB345");
    // With modeCreate: emptied, or made.
    for (const std::string& path : {existing, missing}) {
        CFile file;
        // Both paths are covered: the existing file is truncated and the missing one is created.
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(CTempDir::Read(path), "");
        file.Write("new", 3);
        file.Close();
        EXPECT_EQ(CTempDir::Read(path), "new");
    }
    // Without modeWrite nothing is opened, made or emptied.
    const std::string absent = dir.Path("absent.txt");
    for (const std::string& path : {existing, absent}) {
        CFile file;
        EXPECT_FALSE(file.Open(path, CFile::modeCreate, &error));
        // modeCreate alone is refused with EINVAL before the file is touched.
        EXPECT_EQ(error.m_lOsError, EINVAL);
    }
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(CTempDir::Read(existing), "new");
}

} // namespace
