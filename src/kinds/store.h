// What every kind's store does with its file of records, once for all of them:
// how a host holds the store (its text, the record file, whether it is open),
// and the store's opening and closing, its raw reads and writes, its fetch,
// and a save's look at the file and its write of the record.
//
// A kind's store keeps its own files beside (shipxy.hst, xyplan.hst, ...) and
// its own rules of a save; the names its users call (getShip, readpdata,
// baseRecords, ...) are one line each over a RecordStore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/datafile.h"
#include "core/host.h"
#include "core/limits.h"
#include "core/record.h"
#include "core/storetext.h"

namespace zembra {

// Where a raw read of a record tells why it failed: in the store's text, or
// on standard error in perror form (the text is left as it was).
enum class ReadFailure { InText, OnStandardError };

// The facts of a store's file of records, the same in every host.
struct StoreFile {
    const char* name;          // its name in the host directory and in messages
    std::size_t idOffset;      // the word of a record that holds its identifier
    FetchTexts fetch;          // what a fetch says when it cannot give a record
    ReadFailure readFailure;   // where a failed raw read says why
    const char* again;         // what a save of a record from a replaced file tells to do
};

// A store's state in one host: its text, its file of records (a leading
// header of `header` bytes, then 500 records of `size` bytes), and whether
// the store is open. A kind's part derives from it with its other files.
struct StorePart : HostPart {
    StorePart(long header, std::size_t size) : records{header, size, kRecords} {}
    StoreText text;
    RecordFile records;
    bool open = false;
};

// The operations of a store whose records are N bytes and whose state in a
// host is a `Part`, a StorePart of its own type.
template <class Part, std::size_t N>
class RecordStore {
public:
    using Rec = Record<N>;

    constexpr explicit RecordStore(const StoreFile& file) : file_(file) {}

    Part& part() const { return currentHost().part<Part>(); }
    StoreText& text() const { return part().text; }
    RecordFile& records() const { return part().records; }
    // Which opening of the file fetches read now (see RecordFile::generation).
    unsigned generation() const { return records().generation(); }

    // Empties the text and opens the file in `dir` as the host opens its data
    // (for reading only in a host opened read-only). False with the file's
    // "%s: %s\n" line in the text.
    bool openRecords(const char* dir) const {
        Part& st = part();
        st.text.reset();
        if (st.records.open(dir, file_.name, currentHost().dataMode())) return true;
        st.text.sysError(file_.name);
        return false;
    }
    // Opens the store of the host directory with `open` (0 opened) unless it
    // is open; a failure is tried again by the next call.
    bool ensure(int (*open)(const char*)) const {
        Part& st = part();
        if (!st.open) st.open = open(currentHost().directory()) == 0;
        return st.open;
    }
    // Marks the store closed, releases the text and closes the record file;
    // the kind closes its other files.
    void close() const {
        Part& st = part();
        st.open = false;
        st.text.release();
        st.records.close();
    }

    // Record n into buf (see readStoreRecord).
    int read(std::uint8_t* buf, int n) const {
        return readStoreRecord(records(), file_.name, file_.readFailure == ReadFailure::InText ? &text() : nullptr,
                               buf, n);
    }
    // A record into the slot its identifier names (see writeStoreRecord).
    int write(const Rec* r) const {
        return writeStoreRecord(records(), file_.name, text(), r ? r->data() : nullptr, file_.idOffset);
    }
    // Record n in a new record owned by the caller, or none with a message. A
    // file renamed over or deleted since it was opened is opened anew first,
    // so that the record comes from the file the host directory holds now.
    std::unique_ptr<Rec> fetch(int n) const {
        if (!refreshStoreFile(records(), file_.name, text())) return nullptr;
        return fetchRecord<N>(text(), records(), n, file_.fetch, file_.idOffset,
                              [this](std::uint8_t* buf, int k) { return read(buf, k); });
    }

    // A save's look at the file: true, with the message, when it has been
    // replaced or deleted since it was opened and the save writes nothing.
    bool stale() const { return refuseStale(records(), file_.name, file_.again, text()); }
    // Saves record n as `rec`, then `rest` (see saveRecord). True when all was written.
    bool save(int n, const std::uint8_t* rec, const std::function<bool()>& rest = {}) const {
        return saveRecord(records(), file_.name, n, rec, text(), rest);
    }

    static std::uint32_t sum(const Rec* r) { return r ? byteSum(r->data(), r->size()) : 0; }

private:
    StoreFile file_;
};

}  // namespace zembra
