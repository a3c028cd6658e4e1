#pragma once
// The process's resident memory as the system reports it (Linux), for the benchmarks and tests
// that show what an operation costs.

// Starts a new peak of resident memory (elsewhere the peak stays the whole run's).
void ResetPeakMemory();
// Peak resident memory since the last reset, in MiB (negative when the system does not say).
double PeakMemoryMiB();
// Resident memory now, in MiB (negative when the system does not say).
double ResidentMemoryMiB();

// Lets what the process frees go back to the system instead of staying with it: the free end of any
// of the allocator's heaps beyond half a MiB, and blocks of a MiB or more (the land's texel batches
// handed to the bands, say), each allocated on a mapping of its own; and no more heaps than cores.
// Without it the allocator raises both limits after every large block freed and makes a heap for
// every thread that allocates at once, and a drawing that takes and gives back large blocks on many
// threads leaves the process holding hundreds of MiB it no longer uses. Called once at start-up.
void KeepFreedMemoryReturnable();

// Gives what the process has freed back to the system now (the free memory within the allocator's
// heaps, which it would otherwise keep for later).
void GiveBackFreedMemory();
