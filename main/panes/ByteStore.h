// The collected bytes of a pane: in memory up to a limit, then in an unnamed
// temporary file (kelvane::SpillFile) written by a thread of its own, and the
// windows through which they are read.
#pragma once

#include "SpillFile.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

// Bytes on their way to a store's file (ByteStore.cpp): queued by the
// store's thread, written by its writer, read meanwhile by windows.
struct SpillQueue;

// Reads the bytes of a store (or of plain memory) by offset: Base(from, to)
// gives a pointer p with p[i] the byte at i for every i in [from, to). In
// memory that is the bytes' own address; in a file it is a window of the
// file mapped on demand, valid until the next call. One object per thread;
// a copy reads the same bytes through a window of its own. A window made
// while the bytes were in memory keeps that memory, and reads the bytes that
// were there, after they have moved to the file. Bytes not yet written to
// the file are read where they wait.
class ByteWindow {
public:
    // Files are mapped this much at a time (twice this, from a multiple of it).
    static constexpr int64_t kSpan = int64_t(32) << 20;

    ByteWindow() = default;
    // Bytes in memory that outlive the window.
    explicit ByteWindow(std::string_view bytes) : m_memory(bytes.data()) {}
    ByteWindow(const ByteWindow& other);
    ByteWindow& operator=(const ByteWindow& other);
    ~ByteWindow();

    // Null when a file window cannot be mapped (the address space is full).
    const char* Base(int64_t from, int64_t to);
    // The bytes [from, to) as one piece (valid until the next call).
    std::string_view Span(int64_t from, int64_t to) {
        return {Base(from, to) + from, size_t(to - from)};
    }
    // What the window reads: the same for windows over the same bytes.
    const void* Source() const {
        return m_file ? static_cast<const void*>(m_file.get()) : m_memory;
    }
    bool InFile() const { return bool(m_file); }

private:
    friend class ByteStore;
    void Unmap();
    const char* Mapped(int64_t from, int64_t to);
    // False when [from, to) is all in the file by now; else *base as Base
    // gives it (null when the file's part cannot be mapped).
    bool Queued(int64_t from, int64_t to, const char** base);

    const char* m_memory = nullptr;
    std::shared_ptr<const void> m_keep; // the store's memory while it is read
    std::shared_ptr<const kelvane::SpillFile> m_file;
    kelvane::SpillFile::View m_view;
    int64_t m_viewStart = 0;
    std::shared_ptr<SpillQueue> m_queue;
    std::shared_ptr<const void> m_piece; // the queued piece last read
    std::string m_copy;                  // bytes read across pieces ...
    int64_t m_copyFrom = 0;              // ... from here ...
    int64_t m_copyTo = 0;                // ... to here (all of them taken)
};

// Append-only bytes. Up to a limit (kelvane::SpillThreshold()) they are in
// memory at a fixed address: reserved once as address space and filled as
// output arrives, so growing never copies (no doubled peak) and a worker
// thread may read what was there when it started while more arrives. Past
// the limit all of them move to an unnamed temporary file, appended to from
// then on and read through windows; the memory goes back to the system once
// no window reads it. The file is written by a thread of the store's own, so
// that a disk that holds writes back (the system throttling a writer of
// much data) never holds the thread that appends: appended bytes wait in
// memory until written, readable meanwhile, and Backlogged() tells the
// appender to wait for the disk before taking more.
class ByteStore {
public:
    ByteStore();
    explicit ByteStore(int64_t memoryLimit) : m_limit(memoryLimit) {}
    ~ByteStore();
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    // False when the store cannot grow: no memory, or the temporary file
    // cannot be created or written (a full disk); Error() then says why.
    // A failed write is told by the next Append after it; every byte taken
    // before stays readable (in memory where the file did not take it).
    bool Append(std::string_view bytes);
    // Whether so many bytes wait for the disk that no more should be taken
    // until they have been written.
    bool Backlogged() const;
    // Waits until every byte taken is in the file (tests).
    void Flush();
    void Clear();
    int64_t size() const { return m_size; }
    bool InFile() const { return bool(m_file); }
    const std::string& Error() const { return m_error; }
    // A window over the bytes as they are now, and what it reads.
    ByteWindow Window() const;
    const void* Source() const;
    // Hands the bytes [from, to) to f in pieces (whole-text passes).
    void Read(int64_t from, int64_t to, const std::function<void(std::string_view)>& f) const;
    // A copy of all of them (tests and small texts).
    std::string ToString() const;

private:
    struct Memory;
    bool AppendInMemory(std::string_view bytes);
    // Past half the limit, what is in memory is copied to the file on a
    // worker, a stretch at a time, so that the move at the limit has little
    // left to copy and the window does not wait for it.
    void CopyAhead();
    bool MoveToFile();
    bool AppendToFile(std::string_view bytes);
    void StopWriter();

    int64_t m_limit = 0;
    std::shared_ptr<Memory> m_memory;
    std::shared_ptr<kelvane::SpillFile> m_file;
    int64_t m_size = 0;
    std::string m_error;
    std::shared_ptr<kelvane::SpillFile> m_ahead; // being filled, not read yet
    bool m_aheadFailed = false;
    std::future<std::string> m_copying;  // the worker's error, empty when none
    std::shared_ptr<SpillQueue> m_queue; // bytes to write, from the move on
    std::thread m_writer;
};
