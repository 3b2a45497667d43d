// A transaction of the game's data files: every write the commands of a
// zembra::transaction body make goes into it instead of the files, and every
// read the commands make sees those writes. Each data file is read once,
// whole, when a command of the transaction first reads it (its image); the
// writes change the images; at the end the changed bytes of each image are
// written back as one journal step (journal/journalwire.h), or nothing is.
//
// Savepoints make nesting: an error out of a nested body takes back that
// body's writes only, by replaying the writes before its savepoint.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace zembra {

// How a data file is cut into records: record n starts at header + (n - 1) *
// record. No record size: the file is taken byte by byte.
struct RecordGrid {
    std::size_t header = 0;
    std::size_t record = 0;
};

class Transaction {
public:
    Transaction() = default;
    Transaction(const Transaction&) = delete;  // it points into its own images
    Transaction& operator=(const Transaction&) = delete;

    // A data file as the transaction sees it.
    struct Image {
        std::string name;                // as the stores name it ("ship.hst")
        std::uint64_t device = 0, inode = 0;
        std::vector<std::uint8_t> base;  // the file when it was read
        std::vector<std::uint8_t> now;   // with the transaction's writes
    };

    // The image of `name`, read whole from the open descriptor `fd` the first
    // time; none with errno set when it cannot be read.
    Image* image(const std::string& name, int fd);
    // Reads `len` bytes at `offset` of the image of `name` (from `fd` the
    // first time): false with errno ENODATA when the image ends first, as a
    // read of the file would.
    bool read(const std::string& name, int fd, std::uint64_t offset, void* buf, std::size_t len);
    // The length of the image of `name`; -1 with errno set.
    long size(const std::string& name, int fd);
    // A write of a command: its new bytes go into the image of its file
    // (which must have been read), which grows where the write reaches past
    // its end. Cuts are not taken (no command inside a transaction makes one).
    void write(JournalWrite w);

    // Savepoints: mark() before a nested body, back(mark) when it fails.
    struct Savepoint {
        std::size_t writes = 0, restores = 0;
    };
    Savepoint mark() const { return {log_.size(), restores_.size()}; }
    void back(Savepoint mark);
    // What the transaction's commands changed in memory that must be put
    // back when their writes are taken back (what object commands hold of
    // the files): run, newest first, by back() for those given after its
    // mark, and by abandon() for all, once the images are as they were.
    void onBack(std::function<void()> restore) { restores_.push_back(std::move(restore)); }
    void abandon() { back({}); }

    // The writes that make the files the images: for each image, each run of
    // whole records that differ from what was read (and the part past the end
    // it grew by), its old bytes what was read, adjacent changed records in
    // one run. In the order of the images' names.
    std::vector<JournalWrite> changes(const std::function<RecordGrid(const std::string&)>& gridOf = {}) const;
    const std::map<std::string, Image>& images() const { return images_; }
    // Whether the transaction has read file `name` (its image is what its commands read).
    bool holds(const std::string& name) const { return find(name) != nullptr; }
    bool empty() const { return log_.empty(); }

private:
    std::map<std::string, Image> images_;
    // The image found last: a command reads one file many times in a row
    // (images are never dropped, so the pointer stays good).
    mutable Image* last_ = nullptr;
    Image* find(const std::string& name) const;
    std::vector<JournalWrite> log_;  // every write, in order, for back()
    std::vector<std::function<void()>> restores_;
};

// The runs of whole records (of `grid`) in which `now` differs from `base`
// (bytes past the end of `base` all count), records next to each other in one
// run, as writes of file `name`: old bytes from `base`, new from `now`.
std::vector<JournalWrite> changedRuns(const std::string& name, const std::vector<std::uint8_t>& base,
                                      const std::vector<std::uint8_t>& now, const RecordGrid& grid);

}  // namespace zembra
