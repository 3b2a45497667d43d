// The journal's file name at the system's limit of 255 bytes for a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tcl.h>

#include "journal/journal.h"
#include "journal/journalwire.h"

namespace zembra {
namespace {

// A host path whose name is readable up to exactly 255 bytes with its
// ".journal"; one byte more and it is cut and made unique by a hash.
TEST(JournalFileName, ReadableUpTo255BytesThenCutWithAHash) {
    const std::string suffix = ".journal";
    struct Case {
        std::size_t pathBytes;  // "/" and as many letters after it
        bool readable;
    } cases[] = {{255 - suffix.size(), true}, {255 - suffix.size() + 1, false}};
    for (const Case& c : cases) {
        std::string path(c.pathBytes, 'a');
        path[0] = '/';
        std::string readable = path;
        readable[0] = '+';
        const std::string name = journalFileName(path);
        SCOPED_TRACE(c.pathBytes);
        EXPECT_LE(name.size(), 255u);
        if (c.readable) {
            EXPECT_EQ(name, readable + suffix);
        } else {
            EXPECT_EQ(name.substr(0, 200), readable.substr(0, 200));
            EXPECT_EQ(name.size(), 200 + 1 + 16 + suffix.size());
            EXPECT_EQ(name[200], '~');
        }
    }
}

}  // namespace
}  // namespace zembra

// The text a step records for its command reads back as the command's words,
// quoted as Tcl quotes a list wherever a word needs it.
TEST(JournalCommandText, PlainWordsAsTheyStandOthersQuotedAsTclDoes) {
    const std::vector<std::vector<const char*>> commands = {
        {"ship5", "warp", "9", "save"},
        {"ship5", "loc", "1500 2100", "save"},
        {"planet12", "name", "", "save"},
        {"ship5", "name", "a{b", "save"},
        {"#x", "y"},
        {"base3", "defense", "-1", "save"},
        {"ship7", "name", "Zo\xc3\xab", "fc", "$x[y]"},
    };
    for (const auto& words : commands) {
        char* merged = Tcl_Merge(static_cast<int>(words.size()), const_cast<const char**>(words.data()));
        EXPECT_EQ(zembra::commandText(static_cast<int>(words.size()), const_cast<const char**>(words.data())), merged);
        Tcl_Free(merged);
    }
    const char* plain[] = {"ship5", "warp", "9", "save"};
    EXPECT_EQ(zembra::commandText(4, plain), "ship5 warp 9 save");
}
