// Environment templates from untrusted text, as the wizard lists and applies them: the template
// list names the file by its "Name"; the whole import and the four section imports (in the wizard's
// order) give the same project; an applied template exported, imported into a new project and
// exported again writes the same file.
#include "FuzzProject.h"
#include "FuzzSupport.h"
#include "editors/data/EditorFiles.h"
#include "project/IniFile.h"

#include <cstdlib>
#include <string_view>

namespace {

std::string Exported(TProject& p, const std::string& file)
{
    std::filesystem::remove(file);
    if (!p.ExportEnvironmentSettings(file))
        std::abort(); // what was imported must export again
    TIniFile ini;
    ini.LoadFromFile(file);
    return ini.Text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProject* projects = [] {
        fuzzproject::Fresh(); // the random tables first
        fuzzfiles::QuietPrompt();
        std::filesystem::create_directories(fuzzfiles::Folder() / "Templates");
        return new TProject[3];
    }();
    const std::string folder = fuzzfiles::Path("Templates");
    const std::string file = fuzzfiles::Path("Templates/template.ini");
    fuzzfiles::Write(file, data, size);
    const std::vector<TEnvTemplate> found = FindEnvironmentTemplates(folder);
    const TIniFile text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (found.size() != 1 || found[0].Name != text.ReadString("Environment", "Name", "Unknown"))
        std::abort();
    const std::string path = found[0].Path;

    TProject& whole = projects[0];
    TProject& parts = projects[1];
    TProject& again = projects[2];
    for (TProject* p : {&whole, &parts, &again})
        fuzzproject::ResetBlocks(*p);
    whole.ImportEnvironmentSettings(path);
    parts.ImportAtmosphereSettings(path);
    parts.ImportFractalSettings(path);
    parts.ImportCloudSettings(path);
    parts.ImportWaterSettings(path);
    if (fuzzproject::Image(whole) != fuzzproject::Image(parts))
        std::abort();

    const std::string first = Exported(whole, fuzzfiles::Path("first.ini"));
    again.ImportEnvironmentSettings(fuzzfiles::Path("first.ini"));
    if (Exported(again, fuzzfiles::Path("second.ini")) != first)
        std::abort();
    return 0;
}
