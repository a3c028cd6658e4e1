#include "platform/ProcessMemory.h"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <fstream>
#include <string>
#include <thread>

void ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

namespace {
// A line "Name:   N kB" of the process's status, in MiB.
double StatusMiB(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + key.size()) / 1024.0;
    return -1;
}
} // namespace

double PeakMemoryMiB() { return StatusMiB("VmHWM"); }

double ResidentMemoryMiB() { return StatusMiB("VmRSS"); }

void KeepFreedMemoryReturnable()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 10);
    // A heap per core: the many threads of a render share them instead of each keeping its own.
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

void GiveBackFreedMemory() { malloc_trim(0); }
