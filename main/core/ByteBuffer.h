// The collected output of one pipe: a byte buffer that grows as needed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kelvane {

// Small contents live in one heap block; from kLargeThreshold on, the bytes move to
// one large reserved stretch of address space that grows in place (no
// copying) and is made usable ahead of the writes, in huge pages where the
// system has them. Faulting in fresh 4 KiB pages one by one is what makes
// collecting hundreds of MiB slow, on virtual machines above all. The
// address-space calls are the system's (AddressSpace.h).
class ByteBuffer final {
public:
    static constexpr size_t kLargeThreshold = 1024 * 1024;
    // Address space the large mapping asks for first (NORESERVE: only what is
    // written costs memory); past it, the bytes move to a mapping twice as large.
    static constexpr size_t kDefaultReserve = size_t(64) * 1024 * 1024 * 1024;

    explicit ByteBuffer(size_t largeReserve = kDefaultReserve) : m_reserve(largeReserve) {}
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    const char* data() const { return m_large ? m_large : m_heap.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    std::string ToString() const { return std::string(view()); }

    void append(const char* bytes, size_t n);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    // Empties the buffer and gives its memory back.
    void clear();
    // Empties the buffer and keeps its memory for what comes next (for a
    // buffer that is filled and handed on over and over).
    void Reuse();

    // For reading straight into the buffer: room for n more bytes at the end
    // (valid until the next call that changes the buffer), then the count that
    // was actually written there.
    char* PrepareAppend(size_t n);
    void CommitAppend(size_t n);

private:
    void Release();
    bool ReserveLarge(size_t needed);
    void EnsureResident(size_t end);

    size_t m_reserve;
    std::unique_ptr<char[]> m_heap; // the bytes while they are few
    size_t m_heapCapacity = 0;
    char* m_large = nullptr;   // aligned start of the large mapping, or null
    void* m_mapping = nullptr; // the mapping as mmap returned it
    size_t m_mappingSize = 0;
    size_t m_capacity = 0; // usable bytes from m_large on
    size_t m_resident = 0; // bytes from m_large on made resident so far
    size_t m_size = 0;
};

} // namespace kelvane
