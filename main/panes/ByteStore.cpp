#include "ByteStore.h"

#include "AddressSpace.h"
#include "CoreError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

namespace {
constexpr int64_t kHugePage = int64_t(2) << 20;
// Whole-text passes read this much at a time.
constexpr int64_t kReadPiece = int64_t(4) << 20;
// Bytes in memory are copied ahead to the file at least this much at a time.
constexpr int64_t kCopyStep = int64_t(4) << 20;
// Bytes for the file wait in blocks of this size ...
constexpr int64_t kBlock = int64_t(4) << 20;
// ... and no more is taken while this much waits (the disk is behind).
constexpr int64_t kBacklog = int64_t(64) << 20;
// Memory of at least this much is given back to the system on a thread of its own.
constexpr int64_t kReleaseAside = int64_t(64) << 20;
// Written blocks kept for the next bytes rather than given back.
constexpr size_t kSpareBlocks = 2;

int64_t RoundUp(int64_t n, int64_t unit) {
    return (n + unit - 1) / unit * unit;
}
} // namespace

// ---- SpillQueue ------------------------------------------------------------

// The bytes of a store from its move to the file on: pieces in order, back
// to back, each in memory until it is wholly written. Every byte before the
// first piece is in the file. The store's thread fills the last piece (or
// adds one) and the writer writes from the first; windows read any of them.
struct SpillQueue {
    struct Piece {
        int64_t start = 0;
        char* data = nullptr;
        int64_t capacity = 0;
        int64_t length = 0;                 // filled so far
        std::shared_ptr<char[]> block;      // a block of its own ...
        std::shared_ptr<const void> memory; // ... or the store's memory at the move
        std::shared_ptr<const void> Keep() const {
            return block ? std::shared_ptr<const void>(block) : memory;
        }
    };

    std::shared_ptr<kelvane::SpillFile> file;
    std::mutex mutex;
    std::condition_variable wake;    // bytes to write, or stop
    std::condition_variable written; // the writer wrote, or gave up
    std::deque<Piece> pieces;
    std::vector<std::shared_ptr<char[]>> spare;
    int64_t end = 0;   // every byte taken
    std::string error; // the write that failed, and why
    bool stop = false;
    std::future<std::string> ahead; // the copy ahead still running at the move

    // Writes what waits, in order, until stopped (untilEmpty: until nothing
    // waits, on the caller's thread). Nothing is dropped on a failed write:
    // the pieces stay readable and the error is kept for the store.
    void Write(bool untilEmpty) {
        if (ahead.valid())
            ahead.get(); // a failed copy left whole pieces only: written again below
        std::unique_lock lock(mutex);
        for (;;) {
            if (!untilEmpty)
                wake.wait(lock, [&] { return stop || end > file->Size(); });
            if (stop || end <= file->Size())
                return;
            const int64_t at = file->Size();
            const auto piece = std::find_if(pieces.begin(), pieces.end(), [at](const Piece& p) {
                return at >= p.start && at < p.start + p.length;
            });
            const char* from = piece->data + (at - piece->start);
            const auto n = size_t(piece->start + piece->length - at);
            lock.unlock();
            std::string failed;
            try {
                file->Append(from, n);
            } catch (const kelvane::CoreError& e) {
                failed = e.what();
            }
            lock.lock();
            if (!failed.empty()) {
                error = failed;
                written.notify_all();
                return;
            }
            // Full pieces now wholly in the file go; their memory back to the
            // system (outside the lock: readers wait on it), or kept for reuse.
            std::vector<Piece> done;
            while (!pieces.empty() && pieces.front().length == pieces.front().capacity &&
                   pieces.front().start + pieces.front().capacity <= file->Size()) {
                Piece& front = pieces.front();
                // No window holds it once it has left the queue: it may be refilled.
                if (front.block && front.block.use_count() == 1 && spare.size() < kSpareBlocks)
                    spare.push_back(std::move(front.block));
                done.push_back(std::move(front));
                pieces.pop_front();
            }
            written.notify_all();
            lock.unlock();
            done.clear();
            lock.lock();
        }
    }
};

// ---- ByteWindow ------------------------------------------------------------

ByteWindow::ByteWindow(const ByteWindow& other)
    : m_memory(other.m_memory), m_keep(other.m_keep), m_file(other.m_file), m_queue(other.m_queue) {
}

ByteWindow& ByteWindow::operator=(const ByteWindow& other) {
    if (this != &other) {
        Unmap();
        m_memory = other.m_memory;
        m_keep = other.m_keep;
        m_file = other.m_file;
        m_queue = other.m_queue;
        m_piece.reset();
        m_copyFrom = m_copyTo = 0;
    }
    return *this;
}

ByteWindow::~ByteWindow() {
    Unmap();
}

void ByteWindow::Unmap() {
    kelvane::SpillFile::Unmap(m_view);
    m_view = {};
    m_viewStart = 0;
}

const char* ByteWindow::Base(int64_t from, int64_t to) {
    if (!m_file)
        return m_memory;
    from = std::max<int64_t>(0, from);
    to = std::max(to, from + 1);
    const char* queued = nullptr;
    if (m_queue && to > m_file->Size()) {
        // Bytes never change once taken: the last copy serves what it holds.
        if (from >= m_copyFrom && to <= m_copyTo)
            return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(m_copy.data()) -
                                                 uintptr_t(m_copyFrom));
        if (Queued(from, to, &queued))
            return queued;
    }
    return Mapped(from, to);
}

// Bytes still waiting for the file: in place when one piece holds them all,
// else copied together (with the written bytes before them).
bool ByteWindow::Queued(int64_t from, int64_t to, const char** base) {
    struct Part {
        int64_t start;
        int64_t end;
        const char* data;
        std::shared_ptr<const void> keep;
    };
    std::vector<Part> parts;
    int64_t inFile = 0; // every byte before it is written
    int64_t taken = 0;  // every byte before it has been taken
    {
        std::lock_guard lock(m_queue->mutex);
        taken = m_queue->end;
        const std::deque<SpillQueue::Piece>& pieces = m_queue->pieces;
        if (pieces.empty() || to <= pieces.front().start)
            return false;
        inFile = pieces.front().start;
        for (const SpillQueue::Piece& p : pieces) {
            if (p.start >= to)
                break;
            if (p.start + p.capacity <= from)
                continue;
            if (from >= p.start && to <= p.start + p.capacity) {
                m_piece = p.Keep();
                *base = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p.data) -
                                                      uintptr_t(p.start));
                return true;
            }
            parts.push_back({p.start, p.start + p.capacity, p.data, p.Keep()});
        }
    }
    m_copy.assign(size_t(to - from), '\0');
    m_copyFrom = m_copyTo = 0;
    if (from < inFile) {
        const int64_t end = std::min(to, inFile);
        const char* mapped = Mapped(from, end);
        if (!mapped)
            return true; // *base stays null: the address space is full
        std::memcpy(m_copy.data(), mapped + from, size_t(end - from));
    }
    for (const Part& part : parts) {
        const int64_t start = std::max(from, part.start);
        const int64_t end = std::min(to, part.end);
        std::memcpy(m_copy.data() + (start - from), part.data + (start - part.start),
                    size_t(end - start));
    }
    m_piece.reset();
    m_copyFrom = from;
    m_copyTo = std::min(to, taken);
    *base =
        reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(m_copy.data()) - uintptr_t(from));
    return true;
}

const char* ByteWindow::Mapped(int64_t from, int64_t to) {
    const auto inView = [&] {
        return m_view.mapping && from >= m_viewStart && to <= m_viewStart + int64_t(m_view.length);
    };
    if (!inView()) {
        Unmap();
        // From a multiple of the span, twice the span: any stretch of up to
        // a span lies in one window.
        const int64_t unit = std::max<int64_t>(kSpan, int64_t(kelvane::SpillFile::Granularity()));
        const int64_t start = from / unit * unit;
        const int64_t length = std::max(2 * unit, RoundUp(to - start, unit));
        m_view = m_file->Map(start, size_t(length));
        m_viewStart = start;
        if (!inView()) {
            Unmap();
            return nullptr;
        }
    }
    // Offsets index the window from its start in the file.
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(m_view.mapping) -
                                         uintptr_t(m_viewStart));
}

// ---- ByteStore -------------------------------------------------------------

// The bytes in memory: a reservation of address space made usable in steps.
struct ByteStore::Memory {
    void* mapping = nullptr; // the reservation as the system gave it
    char* data = nullptr;    // its first huge-page boundary
    int64_t capacity = 0;    // usable bytes from data on
    int64_t reserve = 0;     // address space from data on
    // The next step, made usable on a worker while the bytes before it fill.
    std::future<bool> ahead;
    int64_t aheadEnd = 0;

    ~Memory() {
        if (ahead.valid())
            ahead.wait(); // the worker touches the reservation
        if (!mapping)
            return;
        // The system takes tens of milliseconds to take back hundreds of MiB:
        // not on the window's thread, where the last reader often lets go.
        const size_t size = size_t(reserve + kHugePage);
        if (capacity >= kReleaseAside) {
            try {
                std::thread([at = mapping, size] {
                    kelvane::ReleaseAddressSpace(at, size);
                }).detach();
                return;
            } catch (const std::system_error&) {
                // No thread to be had: given back here.
            }
        }
        kelvane::ReleaseAddressSpace(mapping, size);
    }
};

ByteStore::ByteStore() : m_limit(kelvane::SpillThreshold()) {}

ByteStore::~ByteStore() {
    StopWriter();
}

bool ByteStore::AppendInMemory(std::string_view bytes) {
    const int64_t need = m_size + int64_t(bytes.size());
    if (!m_memory) {
        auto memory = std::make_shared<Memory>();
        // Under a limit on the address space, a smaller reservation (the bytes
        // never move, so it cannot grow later).
        for (memory->reserve = RoundUp(m_limit, kHugePage); memory->reserve >= kHugePage;
             memory->reserve /= 4) {
            memory->mapping = kelvane::ReserveAddressSpace(size_t(memory->reserve + kHugePage));
            if (memory->mapping)
                break;
        }
        if (!memory->mapping)
            return false;
        // No huge pages here: where the system compacts memory to make them,
        // making a step usable could stall the window for 100 ms and more.
        memory->data = reinterpret_cast<char*>(
            RoundUp(int64_t(reinterpret_cast<uintptr_t>(memory->mapping)), kHugePage));
        m_memory = std::move(memory);
    }
    Memory& m = *m_memory;
    if (need > m.reserve)
        return false;
    // Memory is made usable in growing steps, a whole step in one call,
    // instead of one page fault per page as the bytes are written.
    if (need > m.capacity && m.ahead.valid() && m.ahead.get())
        m.capacity = m.aheadEnd;
    if (need > m.capacity) {
        const auto commit =
            int64_t(kelvane::NextUsableEnd(size_t(m.capacity), size_t(need), size_t(m.reserve)));
        if (!kelvane::CommitAddressSpace(m.data + m.capacity, size_t(commit - m.capacity)))
            return false;
        m.capacity = commit;
    }
    if (!bytes.empty())
        std::memcpy(m.data + m_size, bytes.data(), bytes.size());
    m_size = need;
    // The next step is readied on a worker once this one is half full, so
    // that making memory usable (the system zeroes every page) runs beside
    // the window's work instead of inside it.
    const auto next =
        int64_t(kelvane::NextUsableEnd(size_t(m.capacity), size_t(m.capacity), size_t(m.reserve)));
    if (!m.ahead.valid() && m.capacity - m_size < (next - m.capacity) / 2 && next > m.capacity) {
        m.aheadEnd = next;
        char* from = m.data + m.capacity;
        const size_t size = size_t(m.aheadEnd - m.capacity);
        try {
            m.ahead = std::async(std::launch::async,
                                 [from, size] { return kelvane::CommitAddressSpace(from, size); });
        } catch (const std::system_error&) {
            // No thread to be had: the step is made usable here when it is needed.
        }
    }
    return true;
}

void ByteStore::CopyAhead() {
    if (m_aheadFailed)
        return;
    if (m_copying.valid()) {
        if (m_copying.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        const std::string error = m_copying.get();
        if (!error.empty()) {
            m_aheadFailed = true; // the move at the limit tries once more and says why
            m_ahead.reset();
            return;
        }
    }
    try {
        if (!m_ahead)
            m_ahead = kelvane::SpillFile::Create();
        const int64_t from = m_ahead->Size();
        if (m_size - from < kCopyStep)
            return;
        m_copying =
            std::async(std::launch::async,
                       [file = m_ahead, memory = m_memory, from, to = m_size]() -> std::string {
                           try {
                               file->Append(memory->data + from, size_t(to - from));
                               return {};
                           } catch (const kelvane::CoreError& e) {
                               return e.what();
                           }
                       });
    } catch (const kelvane::CoreError&) {
        m_aheadFailed = true;
        m_ahead.reset();
    } catch (const std::system_error&) {
        // No thread to be had: everything is copied at the limit.
    }
}

// Every byte so far goes to the temporary file: most of them were copied
// ahead, the rest is written by the store's writer (after the copy still
// running, if any), read from memory meanwhile. The memory goes back to the
// system once written and no window reads it.
bool ByteStore::MoveToFile() {
    auto queue = std::make_shared<SpillQueue>();
    try {
        queue->file = m_ahead ? std::move(m_ahead) : kelvane::SpillFile::Create();
    } catch (const kelvane::CoreError& e) {
        m_error = e.what();
        return false;
    }
    queue->ahead = std::move(m_copying);
    if (m_size > 0)
        queue->pieces.push_back({0, m_memory->data, m_size, m_size, nullptr, m_memory});
    queue->end = m_size;
    m_file = queue->file;
    m_queue = std::move(queue);
    m_memory.reset();
    try {
        m_writer = std::thread([queue = m_queue] { queue->Write(false); });
    } catch (const std::system_error&) {
        // No thread to be had: the bytes are written as they come.
        m_queue->Write(true);
    }
    return true;
}

// The bytes join the last block (or new ones) for the writer.
bool ByteStore::AppendToFile(std::string_view bytes) {
    SpillQueue& q = *m_queue;
    {
        std::lock_guard lock(q.mutex);
        if (!q.error.empty()) {
            m_error = q.error;
            return false;
        }
    }
    while (!bytes.empty()) {
        char* at = nullptr;
        int64_t room = 0;
        std::shared_ptr<char[]> block;
        {
            std::lock_guard lock(q.mutex);
            if (!q.pieces.empty() && q.pieces.back().length < q.pieces.back().capacity) {
                const SpillQueue::Piece& back = q.pieces.back();
                at = back.data + back.length;
                room = back.capacity - back.length;
            } else if (!q.spare.empty()) {
                block = std::move(q.spare.back());
                q.spare.pop_back();
            }
        }
        if (!at) {
            try {
                if (!block)
                    block.reset(new char[size_t(kBlock)]);
            } catch (const std::bad_alloc&) {
                return false;
            }
            std::lock_guard lock(q.mutex);
            char* data = block.get();
            q.pieces.push_back({m_size, data, kBlock, 0, std::move(block), nullptr});
            continue;
        }
        // Only this thread writes past the filled part: copied outside the lock.
        const size_t n = std::min(size_t(room), bytes.size());
        std::memcpy(at, bytes.data(), n);
        {
            std::lock_guard lock(q.mutex);
            q.pieces.back().length += int64_t(n);
            q.end += int64_t(n);
        }
        m_size += int64_t(n);
        bytes.remove_prefix(n);
    }
    if (m_writer.joinable())
        q.wake.notify_one();
    else
        q.Write(true);
    return true;
}

bool ByteStore::Append(std::string_view bytes) {
    // Past the limit, or where the memory could not grow, the file.
    if (!m_file && m_size + int64_t(bytes.size()) <= m_limit && AppendInMemory(bytes)) {
        if (m_size > m_limit / 2)
            CopyAhead();
        return true;
    }
    if (!m_file && !MoveToFile())
        return false;
    return AppendToFile(bytes);
}

bool ByteStore::Backlogged() const {
    if (!m_queue)
        return false;
    std::lock_guard lock(m_queue->mutex);
    // After a failed write nothing drains: the next Append says so.
    return m_queue->error.empty() && m_queue->end - m_queue->file->Size() >= kBacklog;
}

void ByteStore::Flush() {
    if (!m_queue)
        return;
    std::unique_lock lock(m_queue->mutex);
    m_queue->written.wait(lock, [&] {
        return !m_queue->error.empty() || m_queue->end <= m_queue->file->Size() ||
               !m_writer.joinable();
    });
}

// The writer ends after the piece it is writing; what waits is not written
// (the bytes are being dropped).
void ByteStore::StopWriter() {
    if (!m_queue)
        return;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stop = true;
    }
    m_queue->wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

void ByteStore::Clear() {
    StopWriter();
    m_queue.reset();
    if (m_copying.valid())
        m_copying.wait();
    m_copying = {};
    m_ahead.reset();
    m_aheadFailed = false;
    m_memory.reset();
    m_file.reset();
    m_size = 0;
    m_error.clear();
}

ByteWindow ByteStore::Window() const {
    ByteWindow w;
    if (m_file) {
        w.m_file = m_file;
        w.m_queue = m_queue;
    } else if (m_memory) {
        w.m_memory = m_memory->data;
        w.m_keep = m_memory;
    }
    return w;
}

const void* ByteStore::Source() const {
    if (m_file)
        return m_file.get();
    return m_memory ? m_memory->data : nullptr;
}

void ByteStore::Read(int64_t from, int64_t to,
                     const std::function<void(std::string_view)>& f) const {
    ByteWindow w = Window();
    to = std::min(to, m_size);
    for (int64_t pos = std::max<int64_t>(0, from); pos < to;) {
        const int64_t end = std::min(to, pos + kReadPiece);
        const char* base = w.Base(pos, end);
        if (!base)
            throw std::bad_alloc();
        f({base + pos, size_t(end - pos)});
        pos = end;
    }
}

std::string ByteStore::ToString() const {
    std::string all;
    all.reserve(size_t(m_size));
    Read(0, m_size, [&](std::string_view piece) { all.append(piece); });
    return all;
}
