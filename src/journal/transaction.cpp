// The images of a transaction, its savepoints and the writes it ends in.
#include "journal/transaction.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/datafile.h"

namespace zembra {

// The one-entry cache is tried before the map. Map nodes stay put when others are added, so last_
// outlives later inserts; erasing an image would leave it dangling.
Transaction::Image* Transaction::find(const std::string& name) const {
    if (last_ != nullptr && last_->name == name) return last_;
    auto it = images_.find(name);
    if (it == images_.end()) return nullptr;
    return last_ = const_cast<Image*>(&it->second);
}

Transaction::Image* Transaction::image(const std::string& name, int fd) {
    // Once an image exists, fd is not looked at, so later calls may pass -1.
    if (Image* found = find(name)) return found;
    FileKey st;
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    if (!lookAt(fd, "", AT_EMPTY_PATH, st, true)) return nullptr;
    Image im;
    im.name = name;
    im.device = static_cast<std::uint64_t>(st.dev);
    im.inode = static_cast<std::uint64_t>(st.ino);
    im.base.resize(static_cast<std::size_t>(st.size));
    // An image enters the map only after its whole read succeeds, so a failed read leaves nothing
    // behind and the next call tries again.
    if (!im.base.empty() && !readWhole(fd, 0, im.base.data(), im.base.size())) return nullptr;
    im.now = im.base;
    return last_ = &images_.emplace(name, std::move(im)).first->second;
}

bool Transaction::read(const std::string& name, int fd, std::uint64_t offset, void* buf, std::size_t len) {
    Image* im = image(name, fd);
    if (im == nullptr) return false;
    // Comparing len with what remains avoids a sum that could wrap, and the offset test first
    // keeps the subtraction from going below zero. With a 10-byte image, offset 8 and len 4, two
    // bytes are copied and the read fails.
    if (offset > im->now.size() || len > im->now.size() - offset) {
        // As a read of the file: what is there, then the end.
        if (offset < im->now.size()) std::memcpy(buf, im->now.data() + offset, im->now.size() - offset);
        errno = ENODATA;
        return false;
    }
    if (len > 0) std::memcpy(buf, im->now.data() + offset, len);
    return true;
}

long Transaction::size(const std::string& name, int fd) {
    Image* im = image(name, fd);
    return im == nullptr ? -1 : static_cast<long>(im->now.size());
}

void Transaction::write(JournalWrite w) {
    Image* im = find(w.file);
    if (im == nullptr) return;  // never read: the planning pass read every file it writes
    std::vector<std::uint8_t>& now = im->now;
    const std::size_t end = static_cast<std::size_t>(w.offset) + w.newBytes.size();
    // A gap before the write is filled with zeros: 4 bytes at offset 12 of a 10-byte image make it
    // 16 long, bytes 10 and 11 zero.
    if (now.size() < end) now.resize(end, 0);
    std::copy(w.newBytes.begin(), w.newBytes.end(), now.begin() + static_cast<std::ptrdiff_t>(w.offset));
    log_.push_back(std::move(w));
}

void Transaction::back(Savepoint mark) {
    if (mark.writes < log_.size()) {
        log_.resize(mark.writes);
        std::vector<JournalWrite> kept;
        // write() appends to log_, so the kept writes are moved out first; replaying them fills
        // log_ again.
        kept.swap(log_);
        // Starting again from base also drops any growth. Images first read after the mark stay,
        // with their base content.
        for (auto& [name, im] : images_) im.now = im.base;
        for (const JournalWrite& w : kept) write(w);
    }
    while (restores_.size() > mark.restores) {
        std::function<void()> restore = std::move(restores_.back());
        // Taken off the list before it runs, so a restore that throws is not run a second time.
        restores_.pop_back();
        restore();
    }
}

std::vector<JournalWrite> changedRuns(const std::string& name, const std::vector<std::uint8_t>& base,
                                      const std::vector<std::uint8_t>& now, const RecordGrid& grid) {
    std::vector<JournalWrite> out;
    auto differs = [&](std::size_t i) { return i >= base.size() || base[i] != now[i]; };
    // A run of whole records: from the record's start at or before `i`, to
    // the end of the record holding `i`, never past the end of `now`.
    auto down = [&](std::size_t i) {
        // Header bytes belong to no record and are compared one by one.
        if (grid.record == 0 || i < grid.header) return i;
        return grid.header + (i - grid.header) / grid.record * grid.record;
    };
    auto up = [&](std::size_t i) {  // i: one past the last byte
        if (grid.record == 0 || i <= grid.header) return i;
        return std::min(now.size(), grid.header + (i - grid.header + grid.record - 1) / grid.record * grid.record);
    };
    std::size_t i = 0;
    const std::size_t common = std::min(base.size(), now.size());
    while (i < now.size()) {
        if (i < common && base[i] == now[i]) {
            // Past the bytes that are the same, a stretch at a time.
            constexpr std::size_t stretch = 64;
            while (i + stretch <= common && std::memcmp(base.data() + i, now.data() + i, stretch) == 0) i += stretch;
            while (i < common && base[i] == now[i]) ++i;
            continue;
        }
        // With header 2 and record 10, a change at byte 15 gives the run 12 to 22.
        std::size_t start = down(i), end = up(i + 1);
        // The records that follow join the run while each holds a change.
        while (end < now.size()) {
            // The next record, cut short at the end of the image; without a record size, the next
            // byte.
            const std::size_t next = up(end + 1);
            std::size_t k = end;
            while (k < next && !differs(k)) ++k;
            if (k == next) break;
            end = next;
        }
        JournalWrite w;
        w.file = name;
        w.offset = start;
        w.newBytes.assign(now.begin() + static_cast<std::ptrdiff_t>(start), now.begin() + static_cast<std::ptrdiff_t>(end));
        // A run that straddles the old end gets fewer old bytes than new ones; one wholly past it
        // gets none.
        if (start < base.size())
            w.oldBytes.assign(base.begin() + static_cast<std::ptrdiff_t>(start),
                              base.begin() + static_cast<std::ptrdiff_t>(std::min(end, base.size())));
        out.push_back(std::move(w));
        i = end;
    }
    return out;
}

// Compares images, not the log, so bytes changed and then set back yield no write even though
// empty() is false.
std::vector<JournalWrite> Transaction::changes(const std::function<RecordGrid(const std::string&)>& gridOf) const {
    std::vector<JournalWrite> out;
    for (const auto& [name, im] : images_) {
        std::vector<JournalWrite> runs = changedRuns(name, im.base, im.now, gridOf ? gridOf(name) : RecordGrid{});
        out.insert(out.end(), std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end()));
    }
    return out;
}

}  // namespace zembra
