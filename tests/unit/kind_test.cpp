// The one kind mechanism: the descriptors of the three kinds, and the barrier
// that keeps exceptions out of the interpreter's C frames.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "kinds/kind.h"
#include "shell/complete.h"
#include "commands/utilities.h"
#include "kinds/registry/registry.h"

namespace zembra {
namespace {

TEST(KindDescriptors, DescribeRecordsAndWordsThatTheKeywordTableKnows) {
    struct Expect { const char* name; std::size_t size; } expected[] = {{"ship", 107}, {"planet", 85}, {"base", 156}};
    ASSERT_EQ(kinds().size(), std::size(expected));
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& k = *kinds()[i];
        EXPECT_STREQ(k.name, expected[i].name);
        EXPECT_EQ(k.size, expected[i].size) << k.name;
        EXPECT_LE(k.idOffset + 2, k.size) << k.name;
        EXPECT_LE(k.playerOffset + 2, k.size) << k.name;
        for (const Field& f : k.fields) {
            EXPECT_LE(f.offset + f.width, k.size) << k.name << " " << f.token;
            EXPECT_NE(getToken(f.token), nullptr) << k.name << " " << f.token;
        }
        for (const OwnWord& own : k.ownWords) {
            Token t = static_cast<Token>(own.token);
            EXPECT_NE(getToken(t), nullptr) << k.name << " " << t;
            // A word of the kind's own is not also a field that the table sets.
            const Field* f = findField(k.fields, t);
            EXPECT_TRUE(f == nullptr || t == T_HULL || t == T_MISSION) << k.name << " " << getToken(t);
        }
        for (Token t : commonWords()) EXPECT_EQ(findField(k.fields, t), nullptr) << k.name << " " << t;
        for (const char* text : {k.usage, k.objectUsage})
            EXPECT_EQ(std::string(text).rfind(std::string("usage: "), 0), 0u) << k.name;
    }
}

// What Tab offers after an object command comes from its kind's descriptor:
// the words of the keyword table whose tokens the kind acts on, get, and
// configure, cget and describe (every built-in kind has options).
TEST(KindDescriptors, GiveTheWordsThatCompletionOffers) {
    std::map<std::string, std::set<std::string>> expected = {
        {"ship", {"print", "dump", "delete", "list", "load", "save", "loc", "way", "hull", "drive", "torp",
                  "launcher", "tubes", "beams", "ordnance", "torps", "fish", "bays", "weapon", "crew", "enemy",
                  "name", "warp", "fighters", "mission", "damage", "fuel", "neutronium", "neut", "tritanium",
                  "trit", "duranium", "dur", "molybdenum", "moly", "supplies", "credits", "fc", "player",
                  "clans", "free", "get", "configure", "cget", "describe"}},
        {"planet", {"print", "dump", "list", "save", "free", "loc", "name", "fc", "player", "mines", "factories",
                    "defense", "neut", "fuel", "neutronium", "trit", "tritanium", "dur", "duranium", "moly",
                    "molybdenum", "clans", "supplies", "credits", "natives", "temp", "nattype", "natorg",
                    "clanhappy", "nathappy", "nativetax", "clantax", "get", "configure", "cget", "describe"}},
        {"base", {"print", "dump", "list", "save", "free", "loc", "name", "fc", "player", "defense", "damage",
                  "engtech", "hulltech", "weapontech", "torptech", "fighters", "mission", "get", "configure",
                  "cget", "describe"}},
    };
    std::map<std::string, std::set<std::string>> offered;
    for (const ObjectWords& k : objectWords()) offered[k.kind] = {k.words.begin(), k.words.end()};
    EXPECT_EQ(offered, expected);
}

// A kind of four-byte records kept in memory: identifier, owner. Records
// 1..3 save; the others fail as a full disk does.
namespace widgets {
std::array<Record<4>, kRecords + 1> file;
StoreText text;

const StoreText* open() { return nullptr; }
bool fetch(int n, Bytes rec) {
    text.reset();
    std::copy(file[n].begin(), file[n].end(), rec.begin());
    return true;
}
bool save(Bytes rec) {
    int id = sword(rec.data(), 0);
    errno = ENOSPC;
    if (id > 3) {
        text.sysError("widget.dat");
        return false;
    }
    std::copy(rec.begin(), rec.end(), file[id].begin());
    return true;
}
void form(ConstBytes) { text.set("a widget\n"); }
bool select(ConstBytes rec, const ListOption&) { return word(rec.data(), 2) != 0; }
void clear(Bytes rec, int) { setWord(rec.data(), 2, 0); }
bool keeps(ConstBytes rec) { return sword(rec.data(), 0) == 2; }  // the save rules keep widget 2
Step step(Words&, int) { return Step::NotOwn; }
bool value(Tcl_Interp*, ConstBytes, int) { return false; }
constexpr Field fields[] = {{T_PLAYER, 2, 2, Show::Signed, Can::ReadsSets}};

const Kind kind = {
    .name = "widget", .noun = "widget", .nouns = "widgets",
    .size = 4, .idOffset = 0, .playerOffset = 2, .text = text,
    .open = open, .fetch = fetch, .save = save,
    .print = form, .list = form,
    .locMissing = LocMissing::Error, .listFreeRefusal = nullptr, .locate = nullptr, .select = select,
    .fetchFailure = "", .quietFree = false,
    .clear = clear, .keeps = keeps,
    .fields = fields, .ownWords = {}, .step = step, .value = value, .unknownValue = "-1",
    .usage = "usage: widget", .objectUsage = "usage: widget1",
};
}  // namespace widgets

// Every command of a kind comes from its descriptor: here one made up for the test.
TEST(KindCommand, ServesAKindFromItsDescriptorAlone) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    createKindCommand(interp, widgets::kind);
    for (int n = 1; n <= kRecords; ++n) {
        setWord(widgets::file[n].data(), 0, static_cast<std::uint16_t>(n));
        setWord(widgets::file[n].data(), 2, n <= 6 ? 1 : 0);  // widgets 1..6 are owned
    }
    auto eval = [interp](const char* script) {
        int code = Tcl_Eval(interp, script);
        return std::to_string(code) + " " + Tcl_GetStringResult(interp);
    };
    EXPECT_EQ(eval("widget enum"), "0 1 2 3 4 5 6");
    EXPECT_EQ(eval("widget get 5"), "0 widget5");
    EXPECT_EQ(eval("widget5 player 0"), "0 ");
    EXPECT_EQ(eval("widget5 get player"), "0 0");
    EXPECT_EQ(eval("widget5 get name"), "0 -1");
    EXPECT_EQ(eval("widget5 save"), "1 widget5 not saved, widget.dat: No space left on device\n");
    EXPECT_EQ(eval("widget5 warp 3"), "1 command 'warp' unsupported.\n");
    // bang: 1 and 3 cleared, 2 kept silently, 4..6 counted, 7.. empty.
    EXPECT_EQ(eval("widget bang"), "1 widget bang: 3 widgets not cleared, widget.dat: No space left on device");
    EXPECT_EQ(eval("widget enum"), "0 2 4 5 6");
    widgets::file[4][2] = widgets::file[5][2] = 0;
    EXPECT_EQ(eval("widget bang"), "1 widget bang: 1 widget not cleared, widget.dat: No space left on device");
    Tcl_DeleteInterp(interp);
}

class Barrier : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Tcl_CreateInterp();
        for (const Kind* k : kinds()) createKindCommand(interp, *k);
    }
    void TearDown() override {
#ifdef ZEMBRA_TEST_HOOKS
        failingAllocation = -1;
#endif
        Tcl_DeleteInterp(interp);
    }
    std::string eval(const char* script) {
        code = Tcl_Eval(interp, script);
        return Tcl_GetStringResult(interp);
    }
    Tcl_Interp* interp = nullptr;
    int code = TCL_OK;
};

// An allocation that fails inside a command is its error, through Tcl's own
// frames (catch), and the interpreter goes on.
TEST_F(Barrier, AFailedAllocationIsTheCommandsError) {
#ifndef ZEMBRA_TEST_HOOKS
    GTEST_SKIP() << "built without the test hooks (ZEMBRA_TEST_HOOKS), which fail an allocation";
#else
    failingAllocation = 0;
    EXPECT_EQ(eval("list [catch {ship list} r] $r"), "1 {out of memory}");
    EXPECT_EQ(code, TCL_OK);
    EXPECT_EQ(failingAllocation, -1);  // only the one allocation failed
    failingAllocation = 0;  // the object record of get
    EXPECT_EQ(eval("ship get 5"), "out of memory");
    EXPECT_EQ(code, TCL_ERROR);
    EXPECT_EQ(Tcl_FindCommand(interp, "ship5", nullptr, 0), nullptr);
    EXPECT_EQ(eval("ship get 0"), "bad id; must be between 1 and 500");
#endif
}

TEST_F(Barrier, OtherExceptionsSayWhatTheyAre) {
    EXPECT_EQ(guarded(interp, []() -> int { throw std::runtime_error("broken"); }), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "broken");
    EXPECT_EQ(guarded(interp, []() -> int { throw 7; }), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "unknown error");
    EXPECT_EQ(guarded(interp, [] { return TCL_OK; }), TCL_OK);
}

}  // namespace
}  // namespace zembra
