// Project files from untrusted bytes loaded from disk as the Open command loads them: the file
// reader must agree with the reader of bytes in memory (the project_reader target) on every input:
// both refuse it with the same message, or both give the same project.
#include "FuzzProject.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProject* projects = [] {
        fuzzproject::Fresh(); // the random tables first
        fuzzfiles::QuietPrompt();
        return new TProject[2];
    }();
    TProject& fromFile = projects[0];
    TProject& fromMemory = projects[1];
    fuzzproject::ResetBlocks(fromFile);
    fuzzproject::ResetBlocks(fromMemory);
    const std::string file = fuzzfiles::Path("project.qx2");
    fuzzfiles::Write(file, data, size);

    fuzzfiles::TQuietPrompt& prompt = fuzzfiles::QuietPrompt();
    prompt.Last.clear();
    const std::vector<uint8_t> before = fuzzproject::Image(fromFile);
    const bool loaded = fromFile.LoadFromFile(file);

    std::string refusal;
    try {
        ReadProject(data, size, fromMemory);
    } catch (const EInvalidData& e) {
        refusal = e.what();
    } catch (const std::bad_alloc&) {
        refusal = "E0001 Memory Allocation Error";
    } catch (const std::length_error&) {
        refusal = "E0001 Memory Allocation Error";
    }
    if (loaded != refusal.empty())
        std::abort();
    if (!loaded) {
        // Refused with the reader's message, the project exactly as it was.
        if (prompt.Last != refusal || fuzzproject::Image(fromFile) != before)
            std::abort();
        return 0;
    }
    if (fuzzproject::Image(fromFile) != fuzzproject::Image(fromMemory))
        std::abort();
    return 0;
}
