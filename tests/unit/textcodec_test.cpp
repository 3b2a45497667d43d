/*
 * Checks the conversion between single-byte record text and the UTF-8 that Tcl holds.
 * chooseTextEncoding sets an encoding that the conversions, the field writer and the result
 * functions then use without being handed it, so a test chooses first and converts afterwards.
 * That choice outlives a test, which is why the fixture resets it after each one.
 */
#include "core/textcodec.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

namespace zembra {
namespace {

class TextCodec : public ::testing::Test {
protected:
    // Sets up Tcl's encoding support, which must be there before an encoding is looked up by name.
    static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }
    // A null name selects iso8859-1. AFieldIsFilledAfterAShorterValue chooses no encoding itself
    // and relies on this default.
    void TearDown() override { ASSERT_TRUE(chooseTextEncoding(nullptr, nullptr)); }
};

TEST_F(TextCodec, SingleByteEncodingsAreTakenOthersRefusedWithTheReason) {
    struct Case {
        const char* name;
        bool taken;
        const char* inUse;  // the name in use afterwards, or the reason when refused
    } cases[] = {
        {nullptr, true, "iso8859-1"},
        {"", true, "iso8859-1"},
        {"cp437", true, "cp437"},
        {"CP437", true, "cp437"},
        {"koi8-r", true, "koi8-r"},
        {"utf-8", false, "\"utf-8\" is not a single-byte encoding"},
        {"shiftjis", false, "\"shiftjis\" is not a single-byte encoding"},
        {"euc-jp", false, "\"euc-jp\" is not a single-byte encoding"},
        {"unicode", false, "\"unicode\" is not a single-byte encoding"},
        {"iso2022-jp", false, "\"iso2022-jp\" is not a single-byte encoding"},
        {"identity", false, "\"identity\" is not a single-byte encoding"},
        {"no-such", false, "unknown encoding \"no-such\""},
    };
    for (const Case& c : cases) {
        // No case expects cp850 after a successful choice, so starting from it exposes both a
        // taken name that changes nothing and a refused one that does.
        ASSERT_TRUE(chooseTextEncoding("cp850", nullptr));
        std::string why;
        EXPECT_EQ(chooseTextEncoding(c.name, &why), c.taken) << (c.name ? c.name : "(none)");
        if (c.taken) {
            EXPECT_STREQ(textEncodingName(), c.inUse);
        } else {
            EXPECT_EQ(why, c.inUse);
            EXPECT_STREQ(textEncodingName(), "cp850") << "a refused encoding leaves the one in use";
        }
    }
}

TEST_F(TextCodec, EveryByteIsOneCharacterAndWritesBackAsItself) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (const char* enc : {"iso8859-1", "cp437", "koi8-r", "cp1252"}) {
        ASSERT_TRUE(chooseTextEncoding(enc, nullptr)) << enc;
        std::string text = bytesToText(all);
        Tcl_Encoding tcl = Tcl_GetEncoding(nullptr, enc);
        EXPECT_EQ(text, convertDString(Tcl_ExternalToUtfDString, tcl, all.data(), 256)) << enc << ": as Tcl converts it";
        Tcl_FreeEncoding(tcl);
        // Tcl writes character zero as the two bytes C0 80, so the text has no terminator inside
        // it and can be passed on through c_str().
        EXPECT_EQ(text.find('\0'), std::string::npos) << enc << ": a zero byte is a character, not an end";
        EXPECT_EQ(Tcl_NumUtfChars(text.c_str(), static_cast<int>(text.size())), 256) << enc;
        EXPECT_EQ(textToBytes(text.c_str()), all) << enc;
        // The width counts encoded bytes, not UTF-8 ones: byte 0 already takes two bytes in the
        // text, so cutting that at 20 would give back only 19 characters.
        EXPECT_EQ(textToBytes(text.c_str(), 20), all.substr(0, 20)) << enc;
    }
}

TEST_F(TextCodec, AValueIsCutAtCharactersAndWhatTheEncodingLacksIsAQuestionMark) {
    const std::string e = "\xC3\xA9";  // é as the interpreter holds it
    std::string many;
    // Makes 50 bytes of UTF-8 that encode to 25 bytes in iso8859-1; width 20 must keep 20 whole
    // characters, not 10.
    for (int k = 0; k < 25; ++k) many += e;
    struct Case {
        const char* enc;
        std::string text;
        std::size_t width;
        // A std::string with its own length, because one expected value starts with a zero byte.
        std::string bytes;
    } cases[] = {
        {"iso8859-1", "ab" + e, 3, "ab\xE9"},
        {"iso8859-1", e + "ab", 3, "\xE9" "ab"},
        {"iso8859-1", many, 20, std::string(20, '\xE9')},
        {"iso8859-1", "Caf" + e, 20, "Caf\xE9"},
        {"iso8859-1", "\xE2\x82\xAC" "x", 3, "?x"},        // the euro sign
        {"iso8859-1", "\xC0\x80" "a", 3, std::string("\0a", 2)},  // a zero character
        {"cp437", "\xE2\x96\x91" + e + "\xE2\x82\xAC", 20, "\xB0\x82?"},
        {"cp437", "\xC3\x87\xC3\xBC", 3, "\x80\x81"},
        {"iso8859-1", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(chooseTextEncoding(c.enc, nullptr));
        EXPECT_EQ(textToBytes(c.text.c_str(), c.width), c.bytes) << c.enc << " " << c.text;
    }
    EXPECT_EQ(textToBytes(nullptr, 3), "");
}

TEST_F(TextCodec, AFieldIsFilledAfterAShorterValue) {
    std::uint8_t name[20];
    // The value is 5 bytes of UTF-8 but 4 in the field, leaving 16 to fill. Comparing all 20 shows
    // that the fill runs to the end.
    storeTextField(name, sizeof name, "Caf\xC3\xA9", ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), sizeof name), "Caf\xE9" + std::string(16, ' '));
    // Preset to nonzero letters so that the zero fill of the last two bytes is seen to happen.
    std::uint8_t fc[3] = {'x', 'y', 'z'};
    storeTextField(fc, sizeof fc, "\xC3\xA9", 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fc), sizeof fc), std::string("\xE9\0\0", 3));
}

TEST_F(TextCodec, ResultsHoldTheCharactersOfTheBytes) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    ASSERT_TRUE(chooseTextEncoding("cp437", nullptr));
    setResultFromBytes(interp, "\x82t\x82");
    appendResultFromBytes(interp, " \xB0");
    // Both calls convert before storing: in cp437, 82 becomes C3 A9 and B0 becomes E2 96 91, and
    // the second call keeps what the first one set.
    EXPECT_STREQ(Tcl_GetStringResult(interp), "\xC3\xA9t\xC3\xA9 \xE2\x96\x91");
    Tcl_DeleteInterp(interp);
}

}  // namespace
}  // namespace zembra
