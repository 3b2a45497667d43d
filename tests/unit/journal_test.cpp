// The journal: where it lives, its entries read back, torn and damaged files,
// its bound, the undo and recovery plans over data files kept in memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

#include <tcl.h>

#include "journal/journal.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Takes the string by its length, so zero bytes inside it are kept as long as the string was built
// with a length.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Data files in memory, written the way the wiring writes a journalled step.
struct Files {
    // Contents by file name. A name that is not in the map stands for a file that does not exist.
    std::map<std::string, Bytes> files;
    // Only writable() looks at this; apply() writes regardless, so a plan that touches a read-only
    // file shows up in the contents.
    std::set<std::string> readOnly;

    JournalReader reader() {
        return [this](const std::string& f, std::uint64_t off, std::size_t len, Bytes& out) {
            out.clear();
            auto it = files.find(f);
            if (it == files.end()) return errno = ENOENT, false;
            for (std::uint64_t i = off; i < it->second.size() && out.size() < len; ++i) out.push_back(it->second[i]);
            return true;
        };
    }
    std::function<bool(const std::string&)> writable() {
        return [this](const std::string& f) { return readOnly.count(f) == 0; };
    }
    // The files as recovery sees them; `inode` numbers each file (a file put
    // in place of another gets a new one).
    std::map<std::string, std::uint64_t> inode;
    JournalFiles seen() {
        JournalFiles f;
        f.read = reader();
        f.canWrite = writable();
        f.identify = [this](const std::string& name) -> std::optional<JournalFile> {
            auto it = files.find(name);
            if (it == files.end()) return errno = ENOENT, std::nullopt;
            return JournalFile{name, 1, inode[name], it->second.size()};
        };
        return f;
    }
    // The identities of the files a step writes, as the wiring gives them to begin().
    std::vector<JournalFile> identities(const std::vector<JournalWrite>& writes) {
        std::vector<JournalFile> out;
        for (const JournalWrite& w : writes) {
            bool seenIt = false;
            for (const JournalFile& f : out) seenIt = seenIt || f.name == w.file;
            if (!seenIt) out.push_back(JournalFile{w.file, 1, inode[w.file], files[w.file].size()});
        }
        return out;
    }
    void apply(const JournalWrite& w) {
        Bytes& b = files[w.file];
        if (b.size() < w.offset + w.newBytes.size()) b.resize(w.offset + w.newBytes.size(), 0);
        std::copy(w.newBytes.begin(), w.newBytes.end(), b.begin() + static_cast<std::ptrdiff_t>(w.offset));
        if (w.cuts()) b.resize(w.offset + w.newBytes.size());
    }
    // The write of `bytes` at `off`; its old bytes come from prepare.
    JournalWrite change(const std::string& f, std::uint64_t off, const std::string& bytes) {
        return JournalWrite{f, off, {}, bytesOf(bytes)};
    }
    std::vector<JournalWrite> prepare(std::vector<JournalWrite> writes) {
        EXPECT_TRUE(fillOldBytes(writes, reader()));
        return writes;
    }
};

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X in place, so the string must be writable. An empty TMPDIR
        // counts as unset.
        std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zembra journal XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // Links in the temporary path are resolved here, since tests compare these paths with the
        // ones in the journal's messages.
        dir = fs::canonical(tmpl).string();
        host = dir + "/host game";
        fs::create_directory(host);
        fs::create_directory(dir + "/state");
        place.enabled = true;
        place.path = dir + "/state/game.journal";
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at its assertion; dir is then still empty and
        // there is nothing to remove.
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::unique_ptr<Journal> openJournal(JournalOptions options = {}) {
        std::string error;
        if (!options.clock) options.clock = [this] { return ++now; };
        auto j = Journal::open(place, host, error, std::move(options));
        EXPECT_TRUE(j) << error;
        return j;
    }
    std::string openError() {
        std::string error;
        EXPECT_FALSE(Journal::open(place, host, error));
        return error;
    }
    std::string fileBytes(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void putBytes(const std::string& p, const std::string& b) { std::ofstream(p, std::ios::binary) << b; }
    // A step of the given writes, made in `files` as the wiring would.
    std::uint64_t run(Journal& j, const std::string& cmd, std::vector<JournalWrite> writes,
                      const std::vector<std::uint64_t>& takesBack = {}) {
        if (takesBack.empty()) writes = data.prepare(std::move(writes));
        std::uint64_t n = j.begin(cmd, writes, takesBack, data.identities(writes));
        EXPECT_NE(n, 0u) << j.error();
        for (const JournalWrite& w : writes) data.apply(w);
        EXPECT_TRUE(j.end(StepEnd::Written)) << j.error();
        return n;
    }
    std::vector<JournalStep> all(Journal& j) {
        std::vector<JournalStep> out;
        EXPECT_TRUE(j.steps(out)) << j.error();
        return out;
    }

    std::string dir, host;
    JournalPlace place;
    std::int64_t now = 1000;
    Files data;
};

// ---- Where it lives ----

TEST(JournalPlaceRules, EnvironmentDecidesThePlace) {
    const std::string game = "/srv/games/one";
    const std::string name = journalFileName(game);
    struct Case {
        std::optional<std::string> journal, state, home;
        bool enabled;
        std::string path;
        bool makeParents;
    } cases[] = {
        {"/elsewhere/j", "/st", "/h", true, "/elsewhere/j", false},
        {"rel/j", std::nullopt, "/h", true, "rel/j", false},
        {"", "/st", "/h", false, "", false},
        {std::nullopt, "/st", "/h", true, "/st/zembra/" + name, true},
        {std::nullopt, "/st/", "/h", true, "/st/zembra/" + name, true},
        {std::nullopt, "", "/h", true, "/h/.local/state/zembra/" + name, true},
        {std::nullopt, "relative", "/h/", true, "/h/.local/state/zembra/" + name, true},
        {std::nullopt, std::nullopt, "/h", true, "/h/.local/state/zembra/" + name, true},
        {std::nullopt, std::nullopt, std::nullopt, false, "", false},
        {std::nullopt, "relative", "", false, "", false},
    };
    // An explicit path wins over everything and is taken as it stands, even a relative one; set
    // but empty, it turns the journal off. Otherwise the state directory is used if it is
    // absolute, then .local/state under a home that is not empty. Only these default places may
    // have their parent directories made.
    for (const Case& c : cases) {
        JournalPlace p = journalPath(game, JournalEnvironment{c.journal, c.state, c.home});
        SCOPED_TRACE(c.journal.value_or("(unset)") + " " + c.state.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        EXPECT_EQ(p.enabled, c.enabled);
        EXPECT_EQ(p.path, c.path);
        EXPECT_EQ(p.makeParents, c.makeParents);
        // Turned off on purpose says nothing; no place at all says why.
        EXPECT_EQ(p.error.empty(), c.enabled || (c.journal && c.journal->empty()));
    }
}

TEST(JournalPlaceRules, FileNamesAreReadableAndNeverShared) {
    // A slash becomes "+" and a blank "%20". A "+" in the path itself therefore needs another
    // spelling, or "/a+b" and "/a/b" would share a journal.
    EXPECT_EQ(journalFileName("/home/host/game 1"), "+home+host+game%201.journal");
    EXPECT_EQ(journalFileName("/"), "+.journal");
    EXPECT_EQ(journalFileName("/a_b/c-d.e"), "+a_b+c-d.e.journal");
    // Paths that a looser rule would confuse.
    std::vector<std::string> paths = {"/a/b", "/a+b", "/a%2Bb", "/a%b", "/a b", "/a\nb", "/a/b/", "/A/b", "/a~b"};
    // The two long paths differ only in their 300th character, so simply cutting names to the
    // limit would give both the same one.
    std::string longA(300, 'a'), longB = longA;
    longB.back() = 'b';
    paths.push_back("/" + longA);
    paths.push_back("/" + longB);
    std::set<std::string> names;
    for (const std::string& p : paths) {
        std::string n = journalFileName(p);
        // 255 bytes is the usual limit for one file name.
        EXPECT_LE(n.size(), 255u) << p;
        EXPECT_EQ(n.find('/'), std::string::npos) << p;
        EXPECT_NE(n[0], '.') << p;
        names.insert(n);
    }
    // A set keeps equal names once, so equal sizes mean that no two paths share a name.
    EXPECT_EQ(names.size(), paths.size());
}

TEST_F(JournalTest, NothingIsEverCreatedInTheHostDirectory) {
    fs::create_directory(dir + "/outside");
    // A link outside that leads into the host directory: comparing the path as text would not
    // notice it, so the places below that use it need the link followed.
    fs::create_directory_symlink(host, dir + "/outside/link");
    std::vector<JournalPlace> places = {
        {true, host + "/j", false, ""},
        {true, host + "/sub/../j", false, ""},
        {true, dir + "/outside/link/j", false, ""},
        {true, dir + "/outside/link/new/dirs/j", true, ""},
        journalPath(host, JournalEnvironment{std::nullopt, host + "/state", "/h"}),
    };
    // Made after the list but before the first open: "/sub/../j" leads somewhere only when sub
    // exists.
    fs::create_directory(host + "/sub");
    for (const JournalPlace& p : places) {
        place = p;
        EXPECT_NE(openError().find("in the host directory"), std::string::npos) << p.path;
    }
    std::vector<std::string> left;
    // The refusal has to come before anything is made: neither a journal, nor new/dirs behind the
    // link, nor the state directory may be left here.
    for (const auto& e : fs::directory_iterator(host)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"sub"});
}

TEST_F(JournalTest, DefaultPlaceMakesItsDirectoriesPrivately) {
    place = journalPath(host, JournalEnvironment{std::nullopt, dir + "/xdg state", std::nullopt});
    auto j = openJournal();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->path(), dir + "/xdg state/zembra/" + journalFileName(host));
    // The mask keeps the nine permission bits. The directory is open to its owner alone, and the
    // file below can be read and written by its owner alone.
    EXPECT_EQ(fs::status(dir + "/xdg state/zembra").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(j->path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JournalTest, AnExplicitFileNeedsItsDirectory) {
    // Parents are made only for the default place, so a missing directory is an error here and
    // stays missing.
    place.path = dir + "/missing/j";
    EXPECT_EQ(openError(), dir + "/missing/j: No such file or directory");
    EXPECT_FALSE(fs::exists(dir + "/missing"));
    place.path = "";
    place.enabled = false;
    EXPECT_EQ(openError(), "the journal is turned off");
}

// ---- Entries read back ----

TEST_F(JournalTest, StepsComeBackNewestFirstWithEveryField) {
    data.files["ship.hst"] = bytesOf("HHaaaabbbb");
    data.files["shipxy.hst"] = bytesOf("1234");
    // Prepared here as well as in run() so that the test has the old bytes to compare with. Both
    // times give the same: the second step writes at 6, past the bytes 2 to 5 that the first one
    // changes.
    std::vector<JournalWrite> save = data.prepare({data.change("ship.hst", 2, "wxyz"), data.change("shipxy.hst", 0, "56")});
    // The length is given because a literal that starts with a zero byte would otherwise make an
    // empty string.
    std::vector<JournalWrite> bang = data.prepare({data.change("ship.hst", 6, std::string("\0\0\0\0", 4))});
    std::uint64_t first = 0, second = 0;
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        first = run(*j, "ship28 warp 9 save", save);
        second = run(*j, "ship bang", bang);
        EXPECT_NE(first, second);
    }
    auto j = openJournal();  // read again from the file
    ASSERT_TRUE(j);
    // Closing the first journal gave the last step its end, so the next opening finds nothing to
    // recover.
    EXPECT_TRUE(j->unfinished().empty());
    std::vector<JournalStep> steps = all(*j);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].id, second);
    EXPECT_EQ(steps[0].command, "ship bang");
    // The clock is read once for each step: the first got 1001, this one 1002.
    EXPECT_EQ(steps[0].time, 1002);
    EXPECT_EQ(steps[1].id, first);
    EXPECT_EQ(steps[1].command, "ship28 warp 9 save");
    EXPECT_EQ(steps[1].time, 1001);
    EXPECT_EQ(steps[0].session, steps[1].session);
    ASSERT_EQ(steps[1].writes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(steps[1].writes[i].file, save[i].file);
        EXPECT_EQ(steps[1].writes[i].offset, save[i].offset);
        EXPECT_EQ(steps[1].writes[i].oldBytes, save[i].oldBytes);
        EXPECT_EQ(steps[1].writes[i].newBytes, save[i].newBytes);
    }
    EXPECT_EQ(steps[1].writes[0].oldBytes, bytesOf("aaaa"));
    for (const JournalStep& s : steps) EXPECT_EQ(s.end, StepEnd::Written);
    std::vector<JournalStep> newest;
    // With a limit of 1 the newest step comes back, not the oldest.
    ASSERT_TRUE(j->steps(newest, 1));
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].id, second);
}

// The commit point: a step's mark is in the journal when end() returns, so a
// session that ends in any way (a script's end, exit) leaves no step open.
// A session that ends with the journal alone and nothing open appends a
// clean mark; one beside another shell does not.
TEST_F(JournalTest, EveryStepIsMarkedBeforeItsCommandAnswers) {
    data.files["pdata.hst"] = bytesOf("xxxxxxxx");
    auto j = openJournal();
    ASSERT_TRUE(j);
    run(*j, "planet53 save", {data.change("pdata.hst", 0, "QQ")});
    std::uint64_t failed = j->begin("planet55 save", data.prepare({data.change("pdata.hst", 4, "SS")}));
    ASSERT_NE(failed, 0u);
    EXPECT_TRUE(j->end(StepEnd::RolledBack));  // its writes were put back
    run(*j, "planet56 save", {data.change("pdata.hst", 6, "TT")});
    {
        auto beside = openJournal();  // reads what the first shell wrote, while it is still open
        ASSERT_TRUE(beside);
        std::vector<JournalStep> steps = all(*beside);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0].end, StepEnd::Written);
        EXPECT_TRUE(steps[0].inEffect);
        EXPECT_EQ(steps[1].end, StepEnd::RolledBack);
        EXPECT_FALSE(steps[1].inEffect);
        EXPECT_EQ(steps[2].end, StepEnd::Written);
        std::uint64_t before = fs::file_size(place.path);
        beside.reset();  // not alone: no clean mark
        EXPECT_EQ(fs::file_size(place.path), before);
    }
    std::uint64_t before = fs::file_size(place.path);
    j->close();
    EXPECT_GT(fs::file_size(place.path), before);  // alone: the clean mark
    before = fs::file_size(place.path);
    j.reset();  // once only
    EXPECT_EQ(fs::file_size(place.path), before);
    auto again = openJournal();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->unfinished().empty());
    EXPECT_EQ(all(*again).size(), 3u);
}

// A kill leaves the step begun last without an end. The next shell that has
// the journal to itself finds it; a shell that opens the journal beside
// another does not, since the step may be that shell's, still going.
TEST_F(JournalTest, UnfinishedStepsAreFoundWhenTheJournalIsOpenedAlone) {
    data.files["pdata.hst"] = bytesOf("xxxxxxxx");
    std::vector<JournalWrite> w = data.prepare({data.change("pdata.hst", 4, "PPPP")});
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        run(*j, "planet53 save", {data.change("pdata.hst", 0, "QQ")});
        ASSERT_NE(j->begin("planet54 save", w), 0u);
        auto beside = openJournal();
        ASSERT_TRUE(beside);
        EXPECT_TRUE(beside->unfinished().empty());
        std::vector<JournalStep> seen = all(*beside);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].end, StepEnd::Unfinished);  // another shell's step under way is not made yet
        EXPECT_FALSE(seen[0].inEffect);
        // killed here: the step has no end
    }
    {
        auto j = openJournal();
        ASSERT_EQ(j->unfinished().size(), 1u);
        j->endRecovery();  // not recovered yet
        // A step let go of stays unfinished, though the shell goes on.
        ASSERT_NE(j->begin("planet60 save", w), 0u);
        j->leave();
        run(*j, "planet61 save", {});
    }
    auto j = openJournal();
    ASSERT_TRUE(j);
    ASSERT_EQ(j->unfinished().size(), 2u);
    EXPECT_EQ(j->unfinished()[0].command, "planet60 save");
    EXPECT_TRUE(j->settle(j->unfinished()[0].id, StepEnd::RolledBack));
    ASSERT_EQ(j->unfinished().size(), 1u);
    const JournalStep left = j->unfinished()[0];
    EXPECT_EQ(left.command, "planet54 save");
    ASSERT_EQ(left.writes.size(), 1u);
    EXPECT_EQ(left.end, StepEnd::Unfinished);
    std::uint64_t id = left.id;
    EXPECT_TRUE(j->settle(id, StepEnd::RolledBack));
    EXPECT_TRUE(j->unfinished().empty());
    j->endRecovery();
    run(*j, "planet55 save", w);
    std::vector<JournalStep> steps = all(*j);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[3].id, id);
    EXPECT_EQ(steps[3].end, StepEnd::RolledBack);
    j.reset();
    EXPECT_TRUE(openJournal()->unfinished().empty());
}

// A kill part way through appending leaves a prefix of the entry: whatever
// its length, the entry is skipped (it never reached a data file), and the
// shell that has the journal alone cuts it off.
TEST_F(JournalTest, ATornLastEntryIsDropped) {
    data.files["ship.hst"] = Bytes(300, 1);
    std::uint64_t oneStep = 0, twoSteps = 0;
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        run(*j, "ship1 save", {data.change("ship.hst", 2, std::string(107, 'n'))});
        oneStep = fs::file_size(place.path);
        ASSERT_NE(j->begin("ship2 save", data.prepare({data.change("ship.hst", 109, std::string(107, 'm'))})), 0u);
        twoSteps = fs::file_size(place.path);
        j->leave();
    }
    const std::string whole = fileBytes(place.path).substr(0, twoSteps);
    for (std::uint64_t cut = oneStep; cut < twoSteps; ++cut) {
        SCOPED_TRACE(cut);
        {
            auto first = openJournal();
            ASSERT_TRUE(first);
            first->endRecovery();  // lets the next shell open the journal, beside it
            putBytes(place.path, whole.substr(0, cut));
            auto beside = openJournal();
            ASSERT_TRUE(beside);
            EXPECT_EQ(all(*beside).size(), 1u);  // sees the tail, leaves it
            EXPECT_EQ(fs::file_size(place.path), cut);
        }
        // The last shell to close had it alone: the torn tail cut off, a clean mark in its place.
        const std::size_t cleanMark = 4 + 1 + 4 + 8 + 4 + 4;
        EXPECT_EQ(fileBytes(place.path).substr(0, oneStep), whole.substr(0, oneStep));
        EXPECT_EQ(fs::file_size(place.path), oneStep + cleanMark);
        auto j = openJournal();
        ASSERT_TRUE(j);
        // ship1 has its mark: made, nothing to recover.
        EXPECT_TRUE(j->unfinished().empty());
        std::vector<JournalStep> steps = all(*j);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_TRUE(steps[0].inEffect);
    }
}

// Entries that fail their checks are skipped and reading goes on at the next
// one: a torn entry followed by another shell's, a byte gone bad.
TEST_F(JournalTest, ABadEntryIsSkipped) {
    data.files["ship.hst"] = Bytes(20, 0);
    std::uint64_t a = 0, b = 0;
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        a = run(*j, "a", {data.change("ship.hst", 0, "abcd")});
        b = run(*j, "b", {data.change("ship.hst", 4, "efgh")});
        run(*j, "c", {data.change("ship.hst", 8, "ijkl")});
    }
    const std::string good = fileBytes(place.path);
    // The old bytes are zeros and the other steps use other letters, so this finds the new bytes
    // inside the entry of b.
    std::size_t inB = good.find("efgh");
    std::vector<std::string> bad = {
        good.substr(0, inB) + "efgX" + good.substr(inB + 4),  // a byte changed
        good.substr(0, inB) + good.substr(inB + 4),           // cut short, the rest appended after
    };
    for (const std::string& bytes : bad) {
        putBytes(place.path, bytes);
        auto j = openJournal();
        ASSERT_TRUE(j);
        std::vector<JournalStep> steps = all(*j);
        // Only b is lost. Its neighbours on both sides are found, even where the cut moved the
        // entry of c four bytes forward.
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].command, "c");
        EXPECT_EQ(steps[1].id, a);
        EXPECT_NE(steps[1].id, b);
    }
}

// A journal of the first version: entries without their trailing length, a
// step's end said by its mark or by a later entry of its session. It is read
// (its unfinished step found), and the first shell that has it alone moves it
// to .old and goes on in a journal of version 2, both read as one.
TEST_F(JournalTest, AJournalOfTheFirstVersionIsReadAndMovedAside) {
    auto le = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto crc = [](const std::string& b) {
        return static_cast<std::uint32_t>(
            Tcl_ZlibCRC32(0, reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size())));
    };
    auto entry = [&](char type, const std::string& body) {
        std::string e = std::string("\x1eZJE", 4) + type;
        le(e, body.size(), 4);
        e += body;
        le(e, crc(e), 4);
        return e;
    };
    auto step = [&](std::uint64_t session, std::uint64_t id, const std::string& cmd, std::uint64_t at,
                    const std::string& old, const std::string& now) {
        std::string b;
        le(b, session, 8), le(b, id, 8), le(b, 1000, 8), le(b, cmd.size(), 4), b += cmd, le(b, 0, 4), le(b, 1, 4);
        le(b, 8, 2), b += "ship.hst", le(b, at, 8), le(b, old.size(), 4), b += old, le(b, now.size(), 4), b += now;
        return entry('S', b);
    };
    std::string file = "ZJOURNAL";
    le(file, 1, 4), le(file, host.size(), 4), file += host;
    le(file, crc(file), 4);
    file += step(7, 11, "ship1 save", 2, "aaaa", "AAAA");
    std::string mark;
    le(mark, 7, 8), le(mark, 11, 8), le(mark, 1, 1);
    file += entry('E', mark);
    file += step(8, 12, "ship2 save", 6, "bbbb", "BBBB");  // its shell was killed
    putBytes(place.path, file);
    data.files["ship.hst"] = bytesOf("HHAAAABBbb");  // the second save killed half way

    auto j = openJournal();
    ASSERT_TRUE(j);
    ASSERT_EQ(j->unfinished().size(), 1u);
    const JournalStep left = j->unfinished()[0];
    EXPECT_EQ(left.command, "ship2 save");
    JournalRecovery r = planRecovery(left, data.seen());
    EXPECT_EQ(r.verdict, JournalRecovery::Verdict::RollBack);
    for (const JournalWrite& w : r.writes) data.apply(w);
    EXPECT_EQ(data.files["ship.hst"], bytesOf("HHAAAAbbbb"));
    EXPECT_TRUE(j->settle(left.id, StepEnd::RolledBack));
    j->endRecovery();
    EXPECT_EQ(fileBytes(place.path + ".old"), file + fileBytes(place.path + ".old").substr(file.size()));
    run(*j, "ship1 fuel 0 save", {data.change("ship.hst", 2, "ZZZZ")});
    std::vector<JournalStep> steps = all(*j);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].command, "ship1 fuel 0 save");
    EXPECT_EQ(steps[1].end, StepEnd::RolledBack);
    EXPECT_EQ(steps[2].command, "ship1 save");
    EXPECT_TRUE(steps[2].inEffect);
}

TEST_F(JournalTest, RefusesWhatIsNotItsOwnJournal) {
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        data.files["ship.hst"] = Bytes(20, 0);
        run(*j, "a", {data.change("ship.hst", 0, "abcd")});
    }
    const std::string good = fileBytes(place.path);
    struct Case {
        std::string name, bytes, message;
    } cases[] = {
        {"a text file", "my notes\nkeep them\n", ": not a journal of zembra"},
        {"another version", good.substr(0, 8) + std::string("\x03\0\0\0", 4) + good.substr(12),
         ": journal version 3, this zembra reads versions 1 and 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes(place.path, c.bytes);
        EXPECT_EQ(openError(), place.path + c.message);
        EXPECT_EQ(fileBytes(place.path), c.bytes);  // left as it was
    }
    putBytes(place.path, good);
    std::string otherHost = dir + "/other";
    fs::create_directory(otherHost);
    std::string error;
    EXPECT_FALSE(Journal::open(place, otherHost, error));
    EXPECT_EQ(error, place.path + ": the journal of another game (" + host + ")");
    EXPECT_EQ(fileBytes(place.path), good);
}

// Damage anywhere gives a message or a readable journal, never a fault.
TEST_F(JournalTest, DamagedBytesAreAnsweredNotObeyed) {
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        data.files["ship.hst"] = Bytes(400, 7);
        for (int i = 0; i < 4; ++i) run(*j, "cmd", {data.change("ship.hst", 10 * static_cast<unsigned>(i), std::string(90, char('a' + i)))});
    }
    const std::string good = fileBytes(place.path);
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        std::string bad = good;
        for (int k = 0; k < 1 + round % 3; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
        if (round % 5 == 0) bad.resize(rng() % bad.size());
        putBytes(place.path, bad);
        std::string error;
        auto j = Journal::open(place, host, error);
        if (!j) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        std::vector<JournalStep> steps;
        j->steps(steps);
        EXPECT_LE(steps.size(), 4u);
        for (const JournalStep& s : j->unfinished()) planRecovery(s, data.seen());
    }
}

// ---- Bound ----

TEST_F(JournalTest, PassingTheLimitKeepsTheNewestSteps) {
    JournalOptions small;
    small.limit = 8192;
    auto j = openJournal(small);
    ASSERT_TRUE(j);
    data.files["ship.hst"] = Bytes(2000, 0);
    for (int i = 1; i <= 200; ++i) {
        run(*j, "ship" + std::to_string(i) + " save", {data.change("ship.hst", 4 * static_cast<unsigned>(i), std::string(100, char(i)))});
        std::uint64_t total = fs::file_size(place.path);
        if (fs::exists(place.path + ".old")) total += fs::file_size(place.path + ".old");
        EXPECT_LE(total, small.limit + 500);  // within the limit but for the steps that passed each half
    }
    EXPECT_TRUE(fs::exists(place.path + ".old"));
    std::vector<JournalStep> steps = all(*j);
    ASSERT_FALSE(steps.empty());
    EXPECT_LT(steps.size(), 200u);
    EXPECT_GE(steps.size(), 10u);  // at least a half's worth: 8192 / 2 bytes of steps of some 300 bytes
    for (std::size_t i = 0; i < steps.size(); ++i) {  // the newest, one after the other, from both files
        EXPECT_EQ(steps[i].command, "ship" + std::to_string(200 - i) + " save");
        EXPECT_EQ(steps[i].end, StepEnd::Written);
        EXPECT_EQ(steps[i].writes.size(), 1u);
    }
    EXPECT_FALSE(fs::exists(place.path + ".new"));
    j.reset();
    auto again = openJournal(small);
    ASSERT_TRUE(again);
    EXPECT_EQ(all(*again).size(), steps.size());
    EXPECT_TRUE(again->unfinished().empty());
}

// A step larger than the whole limit is still kept, until the next one.
TEST_F(JournalTest, AStepLargerThanTheLimitIsKeptUntilTheNext) {
    JournalOptions small;
    small.limit = 1024;
    auto j = openJournal(small);
    ASSERT_TRUE(j);
    data.files["ship.hst"] = Bytes(4000, 0);
    run(*j, "small", {data.change("ship.hst", 0, "x")});
    // This one step holds 3000 old and 3000 new bytes, far past the limit of 1024. It is accepted,
    // and the small step before it is still there.
    run(*j, "ship bang", {data.change("ship.hst", 0, std::string(3000, 'b'))});
    std::vector<JournalStep> steps = all(*j);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, "ship bang");
    run(*j, "planet bang", {data.change("ship.hst", 0, std::string(3000, 'p'))});
    steps = all(*j);
    // The next large step pushes out both earlier ones but stays itself, so the last command can
    // still be taken back.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].command, "planet bang");
}

// Two shells on one game: each sees the other's steps; the file is rewritten
// to its bound only once one of them has it alone.
TEST_F(JournalTest, TwoShellsOnOneJournal) {
    JournalOptions small;
    small.limit = 4096;
    auto a = openJournal(small);
    auto b = openJournal(small);
    ASSERT_TRUE(a && b);
    data.files["ship.hst"] = Bytes(1000, 0);
    run(*a, "a1", {data.change("ship.hst", 0, "a")});
    run(*b, "b1", {data.change("ship.hst", 1, "b")});
    // These 40 steps hold 200 old and 200 new bytes each, about 16000 in all against a limit of
    // 4096, but b has the file open and it may not be replaced under it.
    for (int i = 0; i < 40; ++i) run(*a, "a", {data.change("ship.hst", 2, std::string(200, char('a' + i % 20)))});
    // A step without writes is enough: its entry says the end of b1, which a can then read.
    run(*b, "b2", {});
    EXPECT_GT(fs::file_size(place.path), small.limit);
    std::vector<JournalStep> fromA = all(*a), fromB = all(*b);
    // That is a1, b1, forty steps of a and b2. Newest first, b2 is at 0 and b1 at 41.
    ASSERT_EQ(fromA.size(), 43u);
    ASSERT_EQ(fromB.size(), 43u);
    EXPECT_EQ(fromA[0].command, "b2");
    EXPECT_EQ(fromB[41].command, "b1");
    EXPECT_EQ(fromB[0].end, StepEnd::Written);  // b's own, waiting for its mark
    EXPECT_EQ(fromA[41].end, StepEnd::Written);  // said by b's next step
    // From here on a has the journal alone, so its next steps may bring the file back within its
    // bound.
    b.reset();
    for (int i = 0; i < 10; ++i) run(*a, "a", {data.change("ship.hst", 2, std::string(200, 'z'))});
    EXPECT_LE(fs::file_size(place.path), small.limit / 2 + 300);
    auto c = openJournal(small);  // a new shell reads the rewritten file
    ASSERT_TRUE(c);
    // Counts are compared with each other and not with a number, since how many old steps remain
    // depends on the size of the entries.
    EXPECT_EQ(all(*c).size(), all(*a).size());
}

// ---- Failures to write ----

struct FileSizeLimit {
    // Limits how large a file this process may write, which makes a write fail part way as on a
    // full disk. The old limit comes back when the object goes out of scope, so keep the scope to
    // the one call that should fail.
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes) {
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with EFBIG instead, which is what the journal has to report.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // limit again without special rights.
        rlimit r = saved;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST_F(JournalTest, AJournalThatCannotBeWrittenRefusesTheStep) {
    auto j = openJournal();
    ASSERT_TRUE(j);
    data.files["ship.hst"] = Bytes(4000, 0);
    run(*j, "small", {data.change("ship.hst", 0, "x")});
    {
        // 100 bytes of room let part of the entry reach the file before the write fails, so there
        // is a torn entry for the next step to deal with.
        FileSizeLimit limit(fs::file_size(place.path) + 100);
        // 0 is the answer for a step that was not recorded; the caller must then leave the data
        // files alone.
        EXPECT_EQ(j->begin("ship bang", data.prepare({data.change("ship.hst", 0, std::string(3000, 'b'))})), 0u);
    }
    EXPECT_EQ(j->error(), place.path + ": File too large");
    run(*j, "next", {});  // the part that was written is skipped
    std::vector<JournalStep> steps = all(*j);
    // The refused step left no trace, and the steps on both sides of its torn entry are readable.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, "next");
    EXPECT_EQ(steps[1].command, "small");

    // A journal that cannot be opened, whoever runs the tests.
    putBytes(dir + "/plain", "x");
    // A plain file in the place of a directory stops root too, which missing permissions would
    // not.
    place.path = dir + "/plain/j";
    EXPECT_EQ(openError(), dir + "/plain/j: Not a directory");
    place.path = dir;
    EXPECT_EQ(openError(), dir + ": Is a directory");
}

// ---- Undo ----

TEST_F(JournalTest, UndoAfterAChainOfEditsRestoresEveryByte) {
    data.files["ship.hst"] = bytesOf("HH0000111122223333");
    data.files["shipxy.hst"] = bytesOf("xyxy");  // short: the last save makes it longer
    const auto original = data.files;
    auto j = openJournal();
    ASSERT_TRUE(j);
    std::uint64_t s1 = run(*j, "ship1 save", {data.change("ship.hst", 2, "AAAA"), data.change("shipxy.hst", 0, "P1")});
    const auto afterFirst = data.files;
    // Overlaps the first step: "BB" replaces the last two of its four A, so taking this step back
    // must restore "AA" and not the original "00".
    std::uint64_t s2 = run(*j, "ship1 fuel 0 save", {data.change("ship.hst", 4, "BB"), data.change("shipxy.hst", 0, "P2")});
    // Offset 6 lies past the end of the 4-byte file, so bytes 4 and 5 come into being as zeros.
    std::uint64_t s3 = run(*j, "ship4 save", {data.change("ship.hst", 14, "CCCC"), data.change("shipxy.hst", 6, "P4")});
    EXPECT_EQ(data.files["shipxy.hst"], bytesOf(std::string("P2xy\0\0P4", 8)));

    std::vector<JournalStep> targets;
    ASSERT_TRUE(j->undoTargets(2, targets));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].id, s3);
    EXPECT_EQ(targets[1].id, s2);
    EXPECT_TRUE(verifySteps(targets, data.reader()).empty());
    std::vector<JournalWrite> plan;
    ASSERT_TRUE(planUndo(targets, data.reader(), plan));
    // Two steps of two writes each, taken back in reverse. Where writes overlap, any other order
    // would leave a middle state behind.
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].file, "shipxy.hst");  // newest write first
    EXPECT_EQ(plan[0].offset, 4u);          // where the file ended: the gap is part of the write
    EXPECT_TRUE(plan[0].cuts());            // taking back the growth
    // The ids say which steps this one takes back. They stay in the journal but are no longer in
    // effect.
    std::uint64_t u = run(*j, "undo 2", plan, {s3, s2});
    EXPECT_EQ(data.files, afterFirst);

    ASSERT_TRUE(j->undoTargets(5, targets));  // the undo and what it took back are not targets
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].id, s1);

    // The undo is a step like any other: taking it back redoes the edits.
    std::vector<JournalStep> steps = all(*j);
    ASSERT_EQ(steps[0].id, u);
    // undoTargets does not offer an undo, so the step is handed to planUndo directly.
    std::vector<JournalStep> theUndo = {steps[0]};
    EXPECT_TRUE(verifySteps(theUndo, data.reader()).empty());
    ASSERT_TRUE(planUndo(theUndo, data.reader(), plan));
    run(*j, "redo", plan, {u});
    EXPECT_EQ(data.files["shipxy.hst"], bytesOf(std::string("P2xy\0\0P4", 8)));
    EXPECT_EQ(data.files["ship.hst"], bytesOf("HHAABB11112222CCCC"));
    ASSERT_TRUE(j->undoTargets(5, targets));
    // Taking back the undo put s3 and s2 in effect again, beside s1. Neither the undo nor the redo
    // is a target.
    ASSERT_EQ(targets.size(), 3u);  // in effect again
    EXPECT_EQ(targets[0].id, s3);

    // And everything back to the start.
    ASSERT_TRUE(planUndo(targets, data.reader(), plan));
    run(*j, "undo 3", plan, {s3, s2, s1});
    EXPECT_EQ(data.files, original);
    ASSERT_TRUE(j->undoTargets(5, targets));
    EXPECT_TRUE(targets.empty());
}

TEST_F(JournalTest, VerifyNamesThePlacesChangedSince) {
    data.files["ship.hst"] = bytesOf("HH0000111122223333");
    data.files["shipxy.hst"] = bytesOf("xyxyxyxy");
    auto j = openJournal();
    ASSERT_TRUE(j);
    run(*j, "ship1 save", {data.change("ship.hst", 2, "AAAA"), data.change("shipxy.hst", 0, "P1")});
    run(*j, "ship2 save", {data.change("ship.hst", 6, "BBBB"), data.change("shipxy.hst", 2, "P2")});
    std::vector<JournalStep> targets;
    ASSERT_TRUE(j->undoTargets(2, targets));

    // Byte 7 lies within the four bytes that ship2 wrote at offset 6.
    data.files["ship.hst"][7] = 'z';  // another shell saved ship2 since
    std::vector<JournalDifference> d = verifySteps(targets, data.reader());
    // One wrong byte reports the whole write, with what was expected and what was found; the three
    // other writes are still in place.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].file, "ship.hst");
    EXPECT_EQ(d[0].offset, 6u);
    EXPECT_EQ(d[0].expected, bytesOf("BBBB"));
    EXPECT_EQ(d[0].found, bytesOf("BzBB"));

    data.files["shipxy.hst"].resize(3);  // cut short: ship2's position is gone
    data.files.erase("ship.hst");        // and its file unreadable
    d = verifySteps(targets, data.reader());
    // Both writes to ship.hst fail since the file is gone. In shipxy.hst the first position, bytes
    // 0 and 1, is intact, but of the second, bytes 2 and 3, only "P" is left.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].error, ENOENT);
    EXPECT_EQ(d[2].found, bytesOf("P"));

    // -force: the plan takes back what the file holds now, so the undo can be taken back too.
    data.files["ship.hst"] = bytesOf("HHAAAAzzzz22223333");
    data.files["shipxy.hst"] = bytesOf("P1P2xyxy");
    std::vector<JournalWrite> plan;
    ASSERT_TRUE(planUndo(targets, data.reader(), plan));
    // The old bytes are what the file holds now, not the "BBBB" that ship2 wrote; the new bytes
    // are those from before ship2.
    EXPECT_EQ(plan[1].oldBytes, bytesOf("zzzz"));
    EXPECT_EQ(plan[1].newBytes, bytesOf("1111"));
}

// A later write of the same steps covers an earlier one: only the newest bytes
// are expected, and the undo's old bytes follow the plan's own writes.
TEST_F(JournalTest, OverlappingWritesAreCheckedAndTakenBackInOrder) {
    data.files["pdata.hst"] = bytesOf("..........");
    const auto original = data.files;
    auto j = openJournal();
    ASSERT_TRUE(j);
    run(*j, "one", {data.change("pdata.hst", 0, "111111"), data.change("pdata.hst", 2, "22")});
    run(*j, "two", {data.change("pdata.hst", 4, "3333")});
    std::vector<JournalStep> targets;
    ASSERT_TRUE(j->undoTargets(2, targets));
    // After both steps the file reads "11223333..". Of the first write only the first two bytes
    // are still visible, and the parts covered later must not count as differences.
    EXPECT_TRUE(verifySteps(targets, data.reader()).empty());
    std::vector<JournalWrite> plan;
    ASSERT_TRUE(planUndo(targets, data.reader(), plan));
    ASSERT_EQ(plan.size(), 3u);
    // The first undo write has put bytes 4 to 7 back to "11..", so the file reads "112211...."
    // when this one starts.
    EXPECT_EQ(plan[1].oldBytes, bytesOf("22"));
    EXPECT_EQ(plan[1].newBytes, bytesOf("11"));       // what the step's first write had left there
    EXPECT_EQ(plan[2].oldBytes, bytesOf("111111"));  // after the first two undo writes
    // Works on a copy: the plan is tried out without being recorded as a step.
    Files copy = data;
    for (const JournalWrite& w : plan) copy.apply(w);
    EXPECT_EQ(copy.files, original);
}

// ---- Recovery ----

TEST_F(JournalTest, RecoveryTakesBackAStepWholeOrLeavesItAlone) {
    using Verdict = JournalRecovery::Verdict;
    const std::string ship = "HH" + std::string(107, 's'), xy = std::string(8, 'p');
    struct Case {
        const char* name;
        int written;                 // data writes made before the kill
        std::function<void(Files&)> since;  // what another program did before the next open
        std::set<std::string> readOnly;
        Verdict verdict;
        std::size_t writes;
        bool restored;  // the files hold the bytes before the step after recovery
    } cases[] = {
        {"killed before any data write", 0, {}, {}, Verdict::Nothing, 0, true},
        {"killed between the two writes", 1, {}, {}, Verdict::RollBack, 1, true},
        {"killed with the first write made in part", 0,
         [](Files& f) { std::fill_n(f.files["ship.hst"].begin() + 2, 50, 'N'); }, {}, Verdict::RollBack, 1, true},
        {"killed after both writes, before the mark", 2, {}, {}, Verdict::Whole, 0, false},
        {"another program moved the ship since", 1, [](Files& f) { f.files["shipxy.hst"] = bytesOf("ELSEWHRE"); },
         {}, Verdict::LeftAlone, 0, false},
        {"another program put ship.hst back and moved the ship", 2,
         [](Files& f) {
             f.files["ship.hst"] = bytesOf("HH" + std::string(107, 's'));
             f.files["shipxy.hst"] = bytesOf("ELSEWHRE");
         },
         {}, Verdict::LeftAlone, 0, false},
        {"a backup copied in as a new file", 1,
         [](Files& f) {
             f.files["ship.hst"] = bytesOf("HH" + std::string(107, 's'));
             ++f.inode["ship.hst"];
         },
         {}, Verdict::LeftAlone, 0, false},
        {"the file to take back is read-only", 1, {}, {"ship.hst"}, Verdict::Blocked, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(place.path);
        data = Files{};
        data.files["ship.hst"] = bytesOf(ship);
        data.files["shipxy.hst"] = bytesOf(xy);
        const auto before = data.files;
        std::vector<JournalWrite> save = data.prepare(
            {data.change("ship.hst", 2, std::string(107, 'N')), data.change("shipxy.hst", 0, "NEWPOS!!")});
        {
            auto j = openJournal();
            ASSERT_TRUE(j);
            ASSERT_NE(j->begin("ship1 save", save, {}, data.identities(save)), 0u);
            for (int i = 0; i < c.written; ++i) data.apply(save[static_cast<std::size_t>(i)]);
        }  // killed: no mark
        if (c.since) c.since(data);
        const auto found = data.files;
        data.readOnly = c.readOnly;
        auto j = openJournal();
        ASSERT_TRUE(j);
        ASSERT_EQ(j->unfinished().size(), 1u);
        JournalStep left = j->unfinished()[0];
        JournalRecovery r = planRecovery(left, data.seen());
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.writes.size(), c.writes);
        for (const JournalWrite& w : r.writes) data.apply(w);
        if (c.restored)
            EXPECT_EQ(data.files, before);
        else
            EXPECT_EQ(data.files, found);
    }
}

// An undo of two saves of one record, killed part way: the files are judged
// against the undo's own states in order, so it is taken back whole to what
// the saves left, never to a mixture.
TEST_F(JournalTest, AKilledUndoOfTwoStepsIsTakenBackWhole) {
    for (std::size_t killedAfter = 0; killedAfter <= 4; ++killedAfter) {
        SCOPED_TRACE(killedAfter);
        fs::remove(place.path);
        data = Files{};
        data.files["ship.hst"] = bytesOf("HH0000");
        data.files["shipxy.hst"] = bytesOf("xyxy");
        std::vector<JournalWrite> plan;
        {
            auto j = openJournal();
            ASSERT_TRUE(j);
            std::uint64_t s1 = run(*j, "ship1 loc 1 1 save", {data.change("ship.hst", 2, "1111"), data.change("shipxy.hst", 0, "11")});
            std::uint64_t s2 = run(*j, "ship1 loc 2 2 save", {data.change("ship.hst", 2, "2222"), data.change("shipxy.hst", 0, "22")});
            std::vector<JournalStep> targets;
            ASSERT_TRUE(j->undoTargets(2, targets));
            ASSERT_TRUE(planUndo(targets, data.reader(), plan));
            ASSERT_EQ(plan.size(), 4u);
            ASSERT_NE(j->begin("undo 2", plan, {s2, s1}, data.identities(plan)), 0u);
            for (std::size_t i = 0; i < killedAfter; ++i) data.apply(plan[i]);
        }
        auto j = openJournal();
        ASSERT_TRUE(j);
        ASSERT_EQ(j->unfinished().size(), 1u);
        JournalRecovery r = planRecovery(j->unfinished()[0], data.seen());
        for (const JournalWrite& w : r.writes) data.apply(w);
        if (killedAfter == 4) {
            EXPECT_EQ(r.verdict, JournalRecovery::Verdict::Whole);
            EXPECT_EQ(data.files["ship.hst"], bytesOf("HH0000"));
            EXPECT_EQ(data.files["shipxy.hst"], bytesOf("xyxy"));
        } else {
            EXPECT_NE(r.verdict, JournalRecovery::Verdict::LeftAlone);
            EXPECT_EQ(data.files["ship.hst"], bytesOf("HH2222"));
            EXPECT_EQ(data.files["shipxy.hst"], bytesOf("22xy"));
        }
    }
}

// A journal whose tail is lost (it is not synced): cut at every byte of its
// last entries, the next open finds at most one step open, and recovering it
// writes nothing over what the steps that followed it left (ship bang, then
// undo: the ships are never cleared again).
TEST_F(JournalTest, ALostTailNeverBringsBackWhatFollowedIt) {
    data.files["ship.hst"] = bytesOf("HH" + std::string(40, 's'));
    std::uint64_t bangAt = 0;
    {
        auto j = openJournal();
        ASSERT_TRUE(j);
        run(*j, "ship1 fuel 1 save", {data.change("ship.hst", 2, "ffff")});
        bangAt = fs::file_size(place.path);
        std::uint64_t bang = run(*j, "ship bang", {data.change("ship.hst", 2, std::string(40, '\0'))});
        std::vector<JournalStep> targets;
        ASSERT_TRUE(j->undoTargets(1, targets));
        std::vector<JournalWrite> plan;
        ASSERT_TRUE(planUndo(targets, data.reader(), plan));
        run(*j, "undo", plan, {bang});
    }
    const auto after = data.files;
    const std::string whole = fileBytes(place.path);
    for (std::uint64_t cut = bangAt; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        putBytes(place.path, whole.substr(0, cut));
        data.files = after;
        auto j = openJournal();
        ASSERT_TRUE(j);
        EXPECT_LE(j->unfinished().size(), 1u);
        for (const JournalStep& s : j->unfinished()) {
            JournalRecovery r = planRecovery(s, data.seen());
            for (const JournalWrite& w : r.writes) data.apply(w);
        }
        EXPECT_EQ(data.files, after);
    }
}

// ---- Test hook ----

TEST(JournalKillPoint, ReadsANumberOnly) {
    // The whole text must be digits and the number must fit an int; -1 means no kill point. A
    // sign, a leading blank or a letter at the end, part of which strtol would accept, gives -1,
    // so a mistyped value kills nothing.
    struct Case {
        const char* text;
        int n;
    } cases[] = {{nullptr, -1}, {"", -1}, {"0", 0}, {"2", 2}, {"12", 12}, {"-1", -1}, {"1x", -1}, {" 1", -1},
                 {"99999999999999", -1}};
    for (const Case& c : cases) EXPECT_EQ(parseKillPoint(c.text), c.n) << (c.text ? c.text : "(none)");
}

// In a build without the test hooks the process goes on at every point.
TEST(JournalKillPoint, KillsAtItsWriteOnlyInABuildWithTheHooks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        ::setenv("ZEMBRA_TEST_KILL_AT", "1", 1);
        journalKillPoint(0);
        journalKillPoint(2);
        journalKillPoint(1);
        std::_Exit(0);
    };
#ifdef ZEMBRA_TEST_HOOKS
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGKILL), "");
#else
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace zembra
