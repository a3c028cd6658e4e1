// Plant colour files from untrusted text, as the plant types editor loads them: a refused file
// leaves every colour as it was; colours loaded, saved over the same file (its other lines stay)
// and loaded again come back exactly.
#include "FuzzSupport.h"
#include "editors/data/EditorFiles.h"

#include <cstdlib>
#include <cstring>

namespace {

TActor Start()
{
    TActor a;
    for (int n = 0; n < 16; ++n)
        a.Colors[n] = TFloatRGB{0.05f * float(n), 0.5f, 1.0f - 0.05f * float(n)};
    return a;
}

bool SameColours(const TActor& a, const TActor& b) { return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TActor start = [] {
        fuzzfiles::QuietPrompt();
        return Start();
    }();
    const std::string file = fuzzfiles::Path("colors.ini");
    fuzzfiles::Write(file, data, size);
    TActor actor = start;
    std::string error;
    if (!LoadPlantColors(actor, file, &error)) {
        if (error.empty() || !SameColours(actor, start))
            std::abort();
        return 0;
    }
    if (!SavePlantColors(actor, file, &error))
        std::abort();
    TActor again = start;
    if (!LoadPlantColors(again, file, &error) || !SameColours(again, actor))
        std::abort();
    return 0;
}
