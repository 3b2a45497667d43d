// The journal's file name at the system's limit of 255 bytes for a name.
#include <gtest/gtest.h>

#include <string>

#include "journal/journal.h"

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
