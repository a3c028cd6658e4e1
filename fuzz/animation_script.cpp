// An animation script from untrusted text run over all its frames as a renderer window runs it,
// with a renderer that only records what it is asked to draw: the project's stored state at each
// frame and the file each picture goes to. The run read from the file must agree with the frames
// applied from the same text in memory, frame for frame, and end where they end.
#include "FuzzProject.h"
#include "FuzzSupport.h"
#include "project/AnimationFrames.h"
#include "render/script.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct TFrame {
    std::vector<uint8_t> Stored;
    double Path[3];
    bool operator==(const TFrame& o) const
    {
        return Stored == o.Stored && std::memcmp(Path, o.Path, sizeof Path) == 0;
    }
};

TFrame Snapshot(TProject& p)
{
    return {fuzzproject::Image(p), {p.Camera.PathValue1, p.Camera.PathValue2, p.Camera.PathValue3}};
}

class TRecordingRenderer final : public IFrameRenderer {
public:
    explicit TRecordingRenderer(TProject& project) : project_(project) {}
    bool RenderFrame() override
    {
        Drawn.push_back(Snapshot(project_));
        return true;
    }
    bool SaveFrame(const std::string& fileName) override
    {
        Saved.push_back(fileName);
        return true;
    }
    bool FrameAborted() const override { return false; }

    std::vector<TFrame> Drawn;
    std::vector<std::string> Saved;

private:
    TProject& project_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every input starts from a project with a small grid (the georeference of the frames).
    static TProject* projects = [] {
        fuzzproject::Fresh(); // the random tables first
        fuzzfiles::QuietPrompt();
        std::filesystem::create_directories(fuzzfiles::Folder() / "frames");
        auto* p = new TProject[3];
        p[2].NewGrid(9, 9, 30.0, 30.0);
        return p;
    }();
    TProject& run = projects[0];
    TProject& replay = projects[1];
    fuzzproject::ResetBlocks(run, projects[2]);
    fuzzproject::ResetBlocks(replay, projects[2]);

    TScriptChoice choice;
    choice.ScriptFile = fuzzfiles::Path("script.srp");
    choice.Directory = fuzzfiles::Path("frames");
    fuzzfiles::Write(choice.ScriptFile, data, size);
    TRecordingRenderer renderer(run);
    const TScriptRun result = RunAnimationScript(run, choice, renderer);

    // A renderer that never fails, never aborts and saves everything leaves three ways to end.
    if (result.End != TScriptEnd::Finished && result.End != TScriptEnd::NoScript && result.End != TScriptEnd::BadFrame)
        std::abort();
    if (renderer.Drawn.size() != size_t(result.FramesSaved) || renderer.Saved.size() != size_t(result.FramesSaved) ||
        result.LastFrame != result.FramesSaved)
        std::abort();
    const TIniFile script(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int frame = 0; frame < result.FramesSaved; ++frame) {
        if (ApplyAnimationFrame(script, frame, replay) != TProject::TFrameResult::Applied ||
            !(Snapshot(replay) == renderer.Drawn[size_t(frame)]) ||
            renderer.Saved[size_t(frame)] != FrameFileName(choice, frame))
            std::abort();
    }
    const TProject::TFrameResult last = ApplyAnimationFrame(script, result.LastFrame, replay);
    const TProject::TFrameResult expected =
        result.End == TScriptEnd::BadFrame ? TProject::TFrameResult::Malformed : TProject::TFrameResult::Missing;
    if (last != expected)
        std::abort();
    return 0;
}
