// FindBytes, the byte search under the document's search: every place it can
// find a text (the vector part, its tail, a text as long as the buffer) must
// agree with a plain search.
#include "base/strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

std::size_t Found(std::string_view hay, std::string_view text)
{
    const char* hit = FindBytes(hay.data(), hay.size(), text);
    return hit ? static_cast<std::size_t>(hit - hay.data()) : std::string_view::npos;
}

TEST(FindBytesTest, AgreesWithAPlainSearch)
{
    // A small alphabet makes near misses (first and last byte right, middle
    // wrong) common; lengths up to 700 put hits in every vector part (sixteen,
    // thirty-two and four times thirty-two places a step), at their edges and
    // in the tail; every
    // fourth text is cut from the buffer, so long texts are found too.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'c');
    for (int round = 0; round < 40000; ++round) {
        std::string hay(static_cast<std::size_t>(random() % 700), ' ');
        for (char& c : hay)
            c = static_cast<char>(letter(random));
        std::string text(1 + static_cast<std::size_t>(random() % 6), ' ');
        for (char& c : text)
            c = static_cast<char>(letter(random));
        if (round % 4 == 0 && !hay.empty()) {
            const std::size_t from = random() % hay.size();
            text = hay.substr(from, 1 + random() % (hay.size() - from));
        }
        ASSERT_EQ(Found(hay, text), hay.find(text)) << "'" << text << "' in '" << hay << "'";
    }
}

TEST(FindBytesTest, EdgeCases)
{
    const std::string hay = std::string(40, 'x') + "\x82\x41" + "end";
    EXPECT_EQ(Found(hay, "end"), hay.size() - 3);          // in the very last bytes
    EXPECT_EQ(Found(hay, hay), 0u);                        // as long as the buffer
    EXPECT_EQ(Found(hay, hay + "!"), std::string::npos);   // longer than it
    EXPECT_EQ(Found(hay, "\x41"), 41u);                    // one byte, high bit around it
    EXPECT_EQ(Found(hay, "\x82\x41"), 40u);
    EXPECT_EQ(Found(std::string_view("ab\0cd", 5), std::string_view("\0c", 2)), 2u);
    EXPECT_EQ(Found("", "a"), std::string::npos);
}

} // namespace
