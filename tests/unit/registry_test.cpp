// The registry of the kinds: a kind added to a registry, with its data
// file, is known to every command of the interpreter given that registry,
// and to none of another.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/help.h"
#include "commands/words.h"
#include "core/datafile.h"
#include "core/host.h"
#include "kinds/kind.h"
#include "kinds/registry/registry.h"
#include "shell/complete.h"
#include "scratch.h"

namespace zembra {
namespace {

// A kind of six-byte records in widget.dat of the host directory:
// identifier, owner, warp.
namespace widget {

// Three 16-bit words at offsets 0, 2 and 4. The descriptor, the fields table and the bytes written
// in SetUp repeat these offsets, so a change of layout has to reach them all.
constexpr std::size_t kSize = 6;

// The file and the message text are held as a part of the current host and not as globals, so the
// functions below take no handle and act on whichever host is current.
struct Store : HostPart {
    RecordFile file{0, kSize};
    StoreText text;
};
Store& store() { return currentHost().part<Store>(); }
StoreText& text() { return store().text; }
RecordFile& records() { return store().file; }

// Null means success, also when the file is already open. On failure the result points at the
// host's own text, which the next fetch, save or form overwrites.
const StoreText* open() {
    Store& s = store();
    if (s.file.isOpen() || s.file.open(currentHost().directory(), "widget.dat", currentHost().dataMode())) return nullptr;
    s.text.sysError("widget.dat");
    return &s.text;
}
// The text is reset first, so that what it holds afterwards comes from this read. readStoreRecord
// reports success as 0, turned here into true.
bool fetch(int n, Bytes rec) {
    text().reset();
    return readStoreRecord(records(), "widget.dat", &text(), rec.data(), n) == 0;
}
// The record number comes from the identifier word inside the record, so a wrong word there would
// direct the write to another record.
bool save(Bytes rec) {
    text().reset();
    return saveRecord(records(), "widget.dat", sword(rec.data(), 0), rec.data(), text());
}
// Serves as both print and list in the descriptor. An empty record gives "widget 0" and is not
// read.
void form(ConstBytes rec) { text().format("widget %d", rec.empty() ? 0 : sword(rec.data(), 0)); }
// Judges by the owner word alone and ignores the list options.
bool select(ConstBytes rec, const ListOption&) { return isPlayer(sword(rec.data(), 2)); }
// Zeroes the owner and leaves identifier and warp, so the record can still be saved under its own
// number.
void clear(Bytes rec, int) { setWord(rec.data(), 2, 0); }
// The kind has no words of its own (ownWords is empty), so every word is declined here, as every
// value is below; owner and warp are described by the fields table.
Step step(Words&, int) { return Step::NotOwn; }
bool value(Tcl_Interp*, ConstBytes, int) { return false; }
constexpr Field fields[] = {
    {T_PLAYER, 2, 2, Show::Signed, Can::ReadsSets, ownerRule()},
    {T_WARP, 4, 2, Show::Signed, Can::ReadsSets, inRange(0, 9)},
};

// The initializers must follow the order in which Kind declares its members. Later tests copy this
// descriptor and change the name, which gives them a second kind over the same functions and
// records.
const Kind kind = {
    .name = "widget", .noun = "widget", .nouns = "widgets",
    .size = kSize, .idOffset = 0, .playerOffset = 2, .text = text,
    .open = open, .fetch = fetch, .save = save,
    .print = form, .list = form,
    .locMissing = LocMissing::Error, .listFreeRefusal = nullptr, .locate = nullptr, .select = select,
    .fetchFailure = "", .quietFree = false,
    .clear = clear, .keeps = nullptr,
    .fields = fields, .ownWords = {}, .step = step, .value = value, .unknownValue = "-1",
    .usage = "usage: widget", .objectUsage = "usage: widget1",
    .file = "widget.dat", .records = records,
};
constexpr KindFile files[] = {{"widget.dat", 0, kSize, true, false}};

}  // namespace widget

class RegistryKind : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch::generate(game));
        // Widgets 1..3 belong to player 1, widget 3 at warp 12; the rest are empty.
        std::vector<std::uint8_t> bytes(widget::kSize * kRecords);
        // Identifiers start at 1 and records at byte 0, so record n lies at 6 * (n - 1): widget 3
        // begins at byte 12.
        for (int n = 1; n <= kRecords; ++n) {
            std::uint8_t* r = bytes.data() + widget::kSize * static_cast<std::size_t>(n - 1);
            setWord(r, 0, static_cast<std::uint16_t>(n));
            setWord(r, 2, n <= 3 ? 1 : 0);
            // 12 lies outside the 0..9 the field allows, which gives check one fault to find.
            setWord(r, 4, n == 3 ? 12 : 0);
        }
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a command opens it.
        std::ofstream(game / "widget.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        interp = Tcl_CreateInterp();
        // The registry is set before the commands are registered; an interpreter that skips this
        // call gets the built-in kinds.
        useKinds(interp, KindRegistry::builtIn()->with({&widget::kind, widget::files}));
        ASSERT_EQ(registerCommands(interp), TCL_OK);
        markShellHostOpen(interp, game.c_str());
    }
    void TearDown() override { Tcl_DeleteInterp(interp); }
    // A failed script comes back with "error: " in front, so it cannot pass for the plain result a
    // test expects.
    std::string eval(const char* script) {
        int code = Tcl_Eval(interp, script);
        return (code == TCL_OK ? "" : "error: ") + std::string(Tcl_GetStringResult(interp));
    }
    scratch::TempDir dir;
    std::filesystem::path game = dir.path() / "game";
    Tcl_Interp* interp = nullptr;
};

std::vector<std::string> offered(const CompletionSite& site) { return {site.words.begin(), site.words.end()}; }

bool has(const std::vector<std::string>& words, const char* w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// The steps from the first check to the last record read share one interpreter and one file, and
// each relies on the state the one before left.
TEST_F(RegistryKind, IsKnownToHelpCompletionCheckAndTheJournal) {
    const KindRegistry& kinds = vocabularyOf(interp).kinds();
    EXPECT_EQ(kinds.names("|", "|"), "ship|planet|base|widget");
    EXPECT_EQ(kinds.files().back().kind, &widget::kind);

    std::string help = eval("help");
    EXPECT_NE(help.find("\nwidget SUBCOMMAND ?ARG ...?"), std::string::npos) << help;
    // rfind from position 0 finds the text only at the very start, so this tests a prefix.
    EXPECT_EQ(eval("help widget").rfind("widget: widgets of widget.dat; one of them as widgetN\n", 0), 0u);
    EXPECT_NE(eval("help check").find("?-kind ship|planet|base|widget?"), std::string::npos);

    const Vocabulary& words = vocabularyOf(interp);
    EXPECT_EQ(offered(completionSite("widget ", words)),
              (std::vector<std::string>{"?", "get", "enum", "free", "list", "bang"}));
    EXPECT_TRUE(has(offered(completionSite("widget5 wa", words)), "warp"));
    EXPECT_TRUE(has(offered(completionSite("help wi", words)), "widget"));
    EXPECT_EQ(completionSite("widget get ", words).what, CompletionSite::What::Ids);

    EXPECT_EQ(eval("check -kind widget"), "{widget 3 warp 12 {not within 0..9}}");
    // The assignment accepts 10 although the field's range ends at 9; the range is reported by
    // check. The change stays in memory, hence the unsaved widget2.
    EXPECT_EQ(eval("widget get 2; widget2 warp 10; unsaved"), "widget2");
    EXPECT_EQ(eval("check -kind widget -unsaved 2"), "{widget 2 warp 10 {not within 0..9}}");
    EXPECT_EQ(eval("widget2 warp 4 save"), "widget2 saved");
    EXPECT_EQ(eval("unsaved"), "");
    std::string changes = eval("changes -kind widget");
    // The journal compares saved states: the file held 0 and now holds 4, and the 10 in between
    // was not saved.
    EXPECT_NE(changes.find("  widget2 warp 4 save\n    widget2: warp 0 -> 4"), std::string::npos) << changes;
    EXPECT_EQ(eval("undo"), "undone: widget2 warp 4 save");
    EXPECT_EQ(eval("widget get 2; widget2 get warp"), "0");
    // su3 reads three unsigned little-endian 16-bit words: identifier 2, owner 1 and the warp back
    // at 0 after the undo.
    EXPECT_EQ(eval("binary scan [zembra::record widget 2] su3 w; set w"), "2 1 0");
}

// Another interpreter, given no registry, has the built-in kinds alone.
TEST_F(RegistryKind, IsNotKnownToAnInterpreterOfTheBuiltInKinds) {
    Tcl_Interp* plain = Tcl_CreateInterp();
    ASSERT_EQ(registerCommands(plain), TCL_OK);
    markShellHostOpen(plain, game.c_str());
    EXPECT_EQ(Tcl_Eval(plain, "help widget"), TCL_ERROR);
    EXPECT_EQ(Tcl_Eval(plain, "check -kind widget"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(plain), "bad kind \"widget\": must be ship, planet, or base");
    EXPECT_EQ(Tcl_Eval(plain, "changes -kind widget"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(plain), "usage: changes ?-limit N? ?-kind ship|planet|base|player? ?-long?");
    EXPECT_EQ(Tcl_FindCommand(plain, "widget", nullptr, 0), nullptr);
    EXPECT_EQ(completionSite("widget ", vocabularyOf(plain)).what, CompletionSite::What::Other);
    Tcl_DeleteInterp(plain);
    // The first interpreter still lists its widgets, so the second one's built-in set did not
    // replace its registry.
    EXPECT_EQ(eval("widget enum"), "1 2 3");
}

// unsaved names the object commands by their kinds' whole names, then
// their identifiers: two kinds that begin alike are not mixed.
TEST_F(RegistryKind, UnsavedSortsByTheWholeKindName) {
    // The registry keeps the address of a kind, so this local must outlive the interpreter deleted
    // at the end of the test.
    Kind wagon = widget::kind;  // another kind over the same records
    wagon.name = "wagon";
    Tcl_Interp* both = Tcl_CreateInterp();
    useKinds(both, KindRegistry::builtIn()->with({&widget::kind, widget::files})->with({&wagon, {}}));
    ASSERT_EQ(registerCommands(both), TCL_OK);
    markShellHostOpen(both, game.c_str());
    // The objects are changed in the order widget2, wagon3, widget1, ship5. Sorting by first
    // letter and then identifier would put wagon3 after widget2; whole names put it before
    // widget1.
    EXPECT_EQ(Tcl_Eval(both, "widget get 2; widget2 warp 1; wagon get 3; wagon3 warp 2; widget get 1; widget1 warp 3;"
                             "ship get 5; ship5 warp 4; unsaved"),
              TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(both), "ship5 wagon3 widget1 widget2");
    Tcl_DeleteInterp(both);
}

// What a kind's new takes, as its descriptor gives it, is what completion
// offers after "<kind> new": its options, with the values after each passed
// over, or the identifiers of the kind its one argument names.
TEST(RegistryKindNew, CompletesFromTheKindsNewWords) {
    static constexpr const char* options[] = {"-near", "-owner"};
    // The number of values after the option at the same index: two for -near, one for -owner.
    static constexpr int values[] = {2, 1};
    // Stands in as the function behind new; the test asks for completions and runs no command, so
    // it is not called.
    auto makeNone = [](Tcl_Interp*, int, const char**, const std::set<int>&, int*, Bytes, Bytes) { return false; };
    Kind gizmo = widget::kind;
    gizmo.name = "gizmo";
    gizmo.makeNew = makeNone;
    gizmo.newWords = {.options = options, .values = values};
    Kind gadget = widget::kind;
    gadget.name = "gadget";
    gadget.makeNew = makeNone;
    gadget.newWords = {.idOf = "widget"};
    Vocabulary words(KindRegistry::builtIn()
                         ->with({&widget::kind, widget::files})
                         ->with({&gizmo, {}})
                         ->with({&gadget, {}}));

    using What = CompletionSite::What;
    // After "-near 10 " one of the two values is still due, so nothing is offered; after "-near 10
    // 20 " both are passed over and the options return.
    struct Case {
        const char* before;
        What what;
    } cases[] = {
        {"gizmo new ", What::Words},          {"gizmo new -ow", What::Words},
        {"gizmo new -owner ", What::Other},   {"gizmo new -owner 2 ", What::Words},
        {"gizmo new -near ", What::Other},    {"gizmo new -near 10 ", What::Other},
        {"gizmo new -near 10 20 ", What::Words}, {"gizmo new -near 10 20 -o", What::Words},
        {"gadget new ", What::Ids},           {"gadget new 4 ", What::Other},
        {"widget new ", What::Other},  // a kind without new
    };
    for (const Case& c : cases) {
        CompletionSite site = completionSite(c.before, words);
        EXPECT_EQ(site.what, c.what) << c.before;
        if (site.what == What::Words) {
            // Both options are expected even after "-ow": the site carries the whole list, not one
            // narrowed to the typed prefix.
            EXPECT_EQ(offered(site), (std::vector<std::string>{"-near", "-owner"})) << c.before;
        }
    }
    // The identifiers offered are those of the kind named by idOf, not of gadget itself.
    EXPECT_STREQ(completionSite("gadget new 1", words).kind, "widget");
}

}  // namespace
}  // namespace zembra
