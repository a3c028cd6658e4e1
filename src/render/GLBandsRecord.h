#pragma once
// The record the bands replay (GLBands.h): the calls of one draw laid out one after the other in
// chunks, written by the recording thread and read by every band that draws the picture.
//
// A record is a header (how to replay it, how to destroy its payload, its size and kind) and its
// payload, 16-byte aligned. The recording thread publishes how far a chunk is written; a band
// reads up to there, and sleeps when it has read everything until the next publication wakes it.
// The last band to leave a chunk frees it; a record no band reads is freed by the recording thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

struct TBandThread;

enum class TRecordKind : uint8_t {
    State,   // sets state
    Counted, // draws, or is work (one unit of backlog)
    Control, // the bands' own business (read-back, parking)
};

using TRecordReplay = void (*)(TBandThread&, void*);

struct TRecordHeader {
    TRecordReplay Replay;
    void (*Destroy)(void*);
    uint32_t Size;
    TRecordKind Kind;
};

constexpr size_t RecordAligned(size_t n) { return (n + 15) & ~size_t(15); }
constexpr size_t RecordHeaderBytes = RecordAligned(sizeof(TRecordHeader));

struct TRecordChunk {
    static constexpr size_t Bytes = 256 * 1024;
    std::atomic<size_t> Published{0};
    std::atomic<TRecordChunk*> Next{nullptr};
    std::atomic<int> Readers{0};
    size_t Used = 0; // written by the recording thread only
    alignas(16) unsigned char Data[Bytes];

    TRecordHeader* HeaderAt(size_t at) { return reinterpret_cast<TRecordHeader*>(Data + at); }
    void* PayloadAt(size_t at) { return Data + at + RecordHeaderBytes; }
    // Destroys the payloads written and frees the chunk.
    static void Free(TRecordChunk* chunk);
};

class TRecord {
public:
    TRecord() = default;
    ~TRecord() { Drop(); }
    TRecord(const TRecord&) = delete;
    TRecord& operator=(const TRecord&) = delete;

    // Appends a record. Every kind but State is published at once, and bands asleep are woken once
    // there is enough for them to do (at once for Control: a band may be waited for): waking a
    // thread is a call into the system, and a band woken for every small draw spends more on
    // waking than on drawing.
    template <typename T>
    void Append(TRecordKind kind, TRecordReplay replay, T&& payload)
    {
        using P = std::decay_t<T>;
        static_assert(RecordHeaderBytes + RecordAligned(sizeof(P)) <= TRecordChunk::Bytes);
        const size_t size = RecordHeaderBytes + RecordAligned(sizeof(P));
        if (!writing_ || writing_->Used + size > TRecordChunk::Bytes)
            NewChunk();
        unsigned char* at = writing_->Data + writing_->Used;
        new (at + RecordHeaderBytes) P(std::forward<T>(payload));
        new (at) TRecordHeader{replay, std::is_trivially_destructible_v<P> ? nullptr : &DestroyAs<P>,
                               static_cast<uint32_t>(size), kind};
        writing_->Used += size;
        unwoken_ += size;
        if (kind == TRecordKind::Counted) {
            ++counted_;
            ++unwokenCounted_;
        }
        if (kind == TRecordKind::Control || unwokenCounted_ >= WakeAfterCounted || unwoken_ >= WakeAfterBytes)
            Publish();
        else if (kind != TRecordKind::State)
            writing_->Published.store(writing_->Used, std::memory_order_release);
    }
    static constexpr int WakeAfterCounted = 32;
    static constexpr size_t WakeAfterBytes = 1 << 20;

    // Makes what is written readable, waking the bands that sleep.
    void Publish();
    // The first chunk (written now, so that there is one).
    TRecordChunk* First();
    // From now on, every chunk written and to come is read (and freed) by `readers` bands.
    void HandOver(int readers);
    // The record is the bands' now: forgotten here (the bands free it as they leave it).
    void Forget();
    // Frees every chunk: nobody reads them.
    void Drop();
    // Counted records appended since the record began.
    int64_t Counted() const { return counted_; }

    // A band with nothing left to read sleeps until the signal changes.
    std::atomic<uint32_t> Signal{0};
    std::atomic<int> Sleeping{0};

private:
    template <typename P>
    static void DestroyAs(void* p)
    {
        static_cast<P*>(p)->~P();
    }
    void NewChunk();

    TRecordChunk* first_ = nullptr;
    TRecordChunk* writing_ = nullptr;
    int readers_ = 0;
    int64_t counted_ = 0;
    // Written and counted records since the bands were last woken.
    size_t unwoken_ = 0;
    int unwokenCounted_ = 0;
};
