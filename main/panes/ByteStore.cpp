#include "ByteStore.h"

#include "AddressSpace.h"
#include "CoreError.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {
constexpr int64_t kHugePage = int64_t(2) << 20;
// Whole-text passes read this much at a time.
constexpr int64_t kReadPiece = int64_t(4) << 20;
// Bytes in memory are copied ahead to the file at least this much at a time.
constexpr int64_t kCopyStep = int64_t(4) << 20;

int64_t RoundUp(int64_t n, int64_t unit) {
    return (n + unit - 1) / unit * unit;
}
} // namespace

// ---- ByteWindow ------------------------------------------------------------

ByteWindow::ByteWindow(const ByteWindow& other)
    : m_memory(other.m_memory), m_keep(other.m_keep), m_file(other.m_file) {}

ByteWindow& ByteWindow::operator=(const ByteWindow& other) {
    if (this != &other) {
        Unmap();
        m_memory = other.m_memory;
        m_keep = other.m_keep;
        m_file = other.m_file;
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
        if (mapping)
            kelvane::ReleaseAddressSpace(mapping, size_t(reserve + kHugePage));
    }
};

ByteStore::ByteStore() : m_limit(kelvane::SpillThreshold()) {}

ByteStore::~ByteStore() = default;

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

// Every byte so far goes to the temporary file (most of them copied ahead);
// the memory stays with the windows that still read it and goes back to the
// system with the last.
bool ByteStore::MoveToFile() {
    try {
        if (m_copying.valid() && !m_copying.get().empty())
            m_ahead.reset();
        std::shared_ptr<kelvane::SpillFile> file =
            m_ahead ? std::move(m_ahead) : kelvane::SpillFile::Create();
        const int64_t copied = file->Size();
        if (m_size > copied)
            file->Append(m_memory->data + copied, size_t(m_size - copied));
        m_file = std::move(file);
    } catch (const kelvane::CoreError& e) {
        m_error = e.what();
        return false;
    }
    m_memory.reset();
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
    try {
        m_file->Append(bytes.data(), bytes.size());
    } catch (const kelvane::CoreError& e) {
        m_error = e.what();
        return false;
    }
    m_size += int64_t(bytes.size());
    return true;
}

void ByteStore::Clear() {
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
