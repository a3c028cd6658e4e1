#pragma once
// The process's resident memory as the system reports it (Linux), for the benchmarks and tests
// that show what an operation costs.

// Starts a new peak of resident memory (elsewhere the peak stays the whole run's).
void ResetPeakMemory();
// Peak resident memory since the last reset, in MiB (negative when the system does not say).
double PeakMemoryMiB();
