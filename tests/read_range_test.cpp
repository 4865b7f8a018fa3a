// The one reader of a file's bytes at an offset: where the text ends (the
// file's end, a Ctrl+Z byte) and what a failed read says.
#include "base/read_range.h"
#include "base/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct RangeCase {
    const char* name;
    std::string bytes;   // the file
    FileOffset offset;
    std::size_t length;  // asked for
    std::string text;    // what one read gives
    bool end;            // whether the text ends after it
};

TEST(ReadRange, StopsWhereTheTextStops)
{
    const std::string z(1, '\x1A');
    const std::vector<RangeCase> cases = {
        {"inside", "S1030000FC\n", 2, 4, "0300", false},
        {"to the file's end", "S1030000FC\n", 8, 10, "FC\n", false},
        {"past the file's end", "S1030000FC\n", 11, 4, "", true},
        {"Ctrl+Z in the range", "S1030000FC\n" + z + "S9", 4, 20, "0000FC\n", true},
        {"Ctrl+Z first", z + "S9030000FC\n", 0, 8, "", true},
        {"Ctrl+Z after the range", "AB" + z, 0, 2, "AB", false},
    };
    CTempDir dir;
    ASSERT_TRUE(dir.Made());
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("range", c.bytes);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string buffer(c.length + 1, '#');
        const CTextRead read = ReadTextAt(fd, buffer.data(), c.length, c.offset, path);
        EXPECT_EQ(buffer.substr(0, read.nBytes), c.text);
        EXPECT_EQ(read.bEnd, c.end);
        // Filling a range reads on to the same end.
        std::string whole(c.length + 1, '#');
        const std::size_t got = ReadTextRange(fd, whole.data(), c.length, c.offset, path);
        EXPECT_EQ(whole.substr(0, got), c.text);
        // The descriptor's own position is left where it was.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ::close(fd);
    }
}

TEST(ReadRange, AFailedReadNamesTheFile)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Made());
    // A folder opens, but reading it fails.
    const int fd = ::open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    char buffer[8];
    try {
        ReadTextAt(fd, buffer, sizeof buffer, 0, "the folder");
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_strFileName, "the folder");
    }
    ::close(fd);
}

} // namespace
