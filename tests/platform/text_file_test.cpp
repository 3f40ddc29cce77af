// SPDX-License-Identifier: MIT
// DOS text mode as the readers see it, whatever falls on the boundary of
// two 32 KB pieces of the file, copied or read in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/run.h"

namespace {

// The lines ReadTextLine reads; ReadTextLineInPlace must cut the same
// lines from the same file, in place or through its scratch line.
std::vector<std::string> Lines(const std::string& bytes, int size = 512) {
    TempDir dir;
    WriteFileBytes(dir / "t.txt", bytes);
    std::vector<std::string> lines[2];
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
        TextFile text;
        if (OpenTextFile(&text, (dir / "t.txt").c_str()) != Result::kDone) return {"<can't open>"};
        std::vector<char> line(static_cast<size_t>(size));
        const char* got = line.data();
        int n;
        while ((n = inPlace ? ReadTextLineInPlace(&text, line.data(), size, &got)
                            : ReadTextLine(&text, line.data(), size)) >= 0) {
            if (!inPlace) {
                EXPECT_EQ(line[static_cast<size_t>(n)], '\0');
            }
            lines[inPlace].emplace_back(got, static_cast<size_t>(n));
        }
        CloseTextFile(&text);
    }
    EXPECT_EQ(lines[1], lines[0]) << "read in place";
    return lines[0];
}

using Want = std::vector<std::string>;

TEST(TextFile, CrDroppedCtrlZEndsLfEndsALine) {
    EXPECT_EQ(Lines(""), Want{});
    EXPECT_EQ(Lines("a\r\nb\r\n"), (Want{"a\n", "b\n"}));
    EXPECT_EQ(Lines("a\nlast"), (Want{"a\n", "last"}));
    EXPECT_EQ(Lines("\n\n"), (Want{"\n", "\n"}));
    EXPECT_EQ(Lines("a\rb\r\r\nc"), (Want{"ab\n", "c"}));
    EXPECT_EQ(Lines("a\r\nb\rc\r\n\r\r\n"), (Want{"a\n", "bc\n", "\n"}));
    EXPECT_EQ(Lines("a\n\x1A" "b\n"), Want{"a\n"});
    EXPECT_EQ(Lines("ab\x1A" "cd\n"), Want{"ab"});
    EXPECT_EQ(Lines("\x1A"), Want{});
    EXPECT_EQ(Lines(std::string("a\0b\n", 4)), Want{std::string("a\0b\n", 4)});
}

TEST(TextFile, OneReadTakesAtMost511CharactersCrsNotCounted) {
    std::string longLine(600, 'x');
    EXPECT_EQ(Lines(longLine + "\n"), (Want{std::string(511, 'x'), std::string(89, 'x') + "\n"}));
    // 510 characters and the LF fit one read; the CRs among them take no room
    std::string crs;
    for (int i = 0; i < 510; ++i) crs += "y\r";
    EXPECT_EQ(Lines(crs + "\r\n"), Want{std::string(510, 'y') + "\n"});
    EXPECT_EQ(Lines("abcdef\n", 4), (Want{"abc", "def", "\n"}));
}

TEST(TextFile, LinesAcrossThePieceBoundary) {
    const size_t piece = sizeof(TextFile::buffer);
    for (size_t before : {piece - 2, piece - 1, piece, piece + 1}) {
        SCOPED_TRACE(before);
        // filler lines of 9 characters and CR LF, then a line placed so that
        // its CR, its LF or a Ctrl-Z falls on the boundary
        std::string bytes;
        Want want;
        while (bytes.size() + 11 < before - 3) {
            bytes += "012345678\r\n";
            want.push_back("012345678\n");
        }
        std::string pad(before - bytes.size() - 1, 'p');
        bytes += pad + "\r\nnext\r\n\x1A" "gone\n";
        want.push_back(pad + "\n");
        want.push_back("next\n");
        EXPECT_EQ(Lines(bytes), want);
    }
}

}  // namespace
