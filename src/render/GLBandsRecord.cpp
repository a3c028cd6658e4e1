/*
 * Manages the lifetime of the record's chunks. New chunks are chained after the one being written,
 * publication exposes how far writing has got and wakes sleeping bands, and HandOver sets how many
 * bands must leave each chunk. Forget gives the chunks to those bands, while Drop frees them here.
 */
#include "render/GLBandsRecord.h"

void TRecordChunk::Free(TRecordChunk* chunk)
{
    // Records are walked by each header's Size; only the first Used bytes hold records.
    for (size_t at = 0; at < chunk->Used;) {
        TRecordHeader* h = chunk->HeaderAt(at);
        if (h->Destroy)
            h->Destroy(chunk->PayloadAt(at));
        at += h->Size;
    }
    delete chunk;
}

void TRecord::NewChunk()
{
    auto* next = new TRecordChunk;
    // A chunk starts with the current reader count, so each band that reads it counts down from
    // there.
    next->Readers.store(readers_, std::memory_order_relaxed);
    if (!writing_) {
        first_ = writing_ = next;
        return;
    }
    // The old chunk is published whole before Next links the new one, so a band that follows Next
    // has already read everything before it.
    writing_->Published.store(writing_->Used, std::memory_order_release);
    writing_->Next.store(next, std::memory_order_release);
    writing_ = next;
}

void TRecord::Publish()
{
    if (!writing_)
        return;
    unwoken_ = 0;
    unwokenCounted_ = 0;
    writing_->Published.store(writing_->Used, std::memory_order_release);
    // The signal changes before Sleeping is read (both seq_cst), so a band counting itself asleep
    // afterwards sees the new signal.
    Signal.fetch_add(1, std::memory_order_seq_cst);
    // Waking threads is a call into the system: only when some band sleeps.
    if (Sleeping.load(std::memory_order_seq_cst) > 0)
        Signal.notify_all();
}

TRecordChunk* TRecord::First()
{
    if (!writing_)
        NewChunk();
    return first_;
}

void TRecord::HandOver(int readers)
{
    readers_ = readers;
    // No band has read the chunks written so far.
    for (TRecordChunk* c = first_; c; c = c->Next.load(std::memory_order_relaxed))
        c->Readers.store(readers, std::memory_order_relaxed);
}

void TRecord::Forget()
{
    first_ = writing_ = nullptr;
    readers_ = 0;
    counted_ = 0;
}

void TRecord::Drop()
{
    for (TRecordChunk* c = first_; c;) {
        TRecordChunk* next = c->Next.load(std::memory_order_relaxed);
        TRecordChunk::Free(c);
        c = next;
    }
    Forget();
}
