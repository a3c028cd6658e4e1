// Project files from untrusted bytes: reading must either refuse the file or give a project that
// writes and reads back to the same file.
#include "FuzzProject.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProject* projects = new TProject[2];
    TProject& project = projects[0];
    TProject& again = projects[1];
    fuzzproject::ResetBlocks(project);
    fuzzproject::ResetBlocks(again);
    try {
        ReadProject(data, size, project);
    } catch (const EInvalidData&) {
        return 0;
    }
    std::vector<uint8_t> first;
    WriteProject(project, first);
    ReadProject(first.data(), first.size(), again); // a written file must always be readable
    std::vector<uint8_t> second;
    WriteProject(again, second);
    if (second != first)
        std::abort();
    return 0;
}
