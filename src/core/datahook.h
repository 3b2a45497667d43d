// The hook that every read of a data file and every save pass through: what
// the game's journal (and a transaction inside it) has to do with them. The
// data files know only this face; the journal fills it in. A host without a
// journal (opened read-only, or stores driven directly) has no hook, and its
// files are read and written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"

namespace zembra {

class RecordFile;
class StoreText;

// One write of a save as saveBytes has it: `len` bytes at `offset` of the
// file called `name`, where the file held `had` bytes (`old`) and was `size`
// long (when the write may make it longer, `mayGrow`).
struct SaveWrite {
    RecordFile* file = nullptr;
    const char* name = nullptr;
    long offset = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t len = 0;
    std::size_t had = 0;
    long size = 0;
    bool mayGrow = false;
    StoreText* text = nullptr;
};

class DataHook {
public:
    virtual ~DataHook() = default;

    // ---- reads
    // True when the hook answers the read of data file `name` (open as `fd`)
    // itself, with `ok` the result (errno set on failure); false when the file
    // is to be read.
    virtual bool read(const std::string& name, int fd, std::uint64_t offset, void* buf, std::size_t len,
                      bool& ok) = 0;
    // Whether the hook keeps its own image of `name`, so that the file need
    // not be looked at again.
    virtual bool holds(const std::string& name) = 0;
    // The length of data file `name` (open as `fd`) as the hook sees it; none
    // when it is the file's own.
    virtual std::optional<long> size(const std::string& name, int fd) = 0;

    // ---- saves
    // True when saves are planned rather than made.
    virtual bool planning() const = 0;
    // Plans the write `w` (its old bytes `old`) and then, inside it, `rest`;
    // the result is that of `rest`.
    virtual bool plan(const SaveWrite& w, std::vector<std::uint8_t> old, const std::function<bool()>& rest) = 0;
    // A save's write reached its file.
    virtual void wrote() = 0;
    // A failed save's write could not all be put back.
    virtual void notPutBack() = 0;
};

// The hook as the part of the host that holds it.
struct DataHookPart : HostPart {
    static constexpr PartStage stage = PartStage::DataHook;
    std::unique_ptr<DataHook> hook;
};

// The hook of the current host; none when it has none.
inline DataHook* dataHook() { return currentHost().part<DataHookPart>().hook.get(); }

}  // namespace zembra
