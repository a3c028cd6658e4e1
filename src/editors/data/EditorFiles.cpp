/*
 * Reads and writes the plant colour INI files and lists the environment templates of a folder,
 * using the project's INI class for both. Colours pass between float channels and 24-bit values
 * through FaceColorRef on save and ColorRefToFloat on load.
 */
#include "editors/data/EditorFiles.h"

#include "project/IniFile.h"
#include "project/MathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

uint32_t Channel(float component)
{
    // Truncates rather than rounds. 0.5 gives 127 (127.5 cut), 1.2 gives 306 limited to 255, and
    // -0.1 gives -25 limited to 0. NaN survives trunc and is caught next.
    const double v = std::trunc(double(component) * 255.0);
    if (std::isnan(v))
        return 0;
    return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
}

std::string ColorKey(int n) { return "Color" + std::to_string(n); }

} // namespace

uint32_t FaceColorRef(const TFloatColor& c) { return Channel(c.R) | (Channel(c.G) << 8) | (Channel(c.B) << 16); }

bool SavePlantColors(const TActor& actor, const std::string& fileName, std::string* error)
{
    // The existing file is loaded first, so its other entries are saved back along with the
    // colours.
    TIniFile ini;
    if (!ini.LoadFromFile(fileName, error))
        return false;
    for (int n = 0; n < 16; ++n) {
        const TFloatRGB& c = actor.Colors[n];
        ini.WriteInteger(PlantColorsSection, ColorKey(n), FaceColorRef(TFloatColor{c.R, c.G, c.B, 1.0f}));
    }
    return ini.SaveToFile(fileName, error);
}

bool LoadPlantColors(TActor& actor, const std::string& fileName, std::string* error)
{
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QFileInfo(QString::fromStdString(fileName)).isFile())
        return fail("File not found: " + fileName);
    TIniFile ini;
    if (!ini.LoadFromFile(fileName, error))
        return false;
    if (!ini.SectionExists(PlantColorsSection))
        return fail(std::string("No \"") + PlantColorsSection + "\" section in " + fileName);
    // Staging buffer for the all-or-nothing rule; a value of -1 or 0x1000000 fails the check
    // below.
    TFloatRGB read[16];
    for (int n = 0; n < 16; ++n) {
        const int32_t value = ini.ReadInteger(PlantColorsSection, ColorKey(n), 0);
        if (value < 0 || value > 0xFFFFFF)
            return fail(ColorKey(n) + " is not a colour value");
        const TFloatColor f = ColorRefToFloat(static_cast<uint32_t>(value));
        read[n] = TFloatRGB{f.R, f.G, f.B};
    }
    std::copy(std::begin(read), std::end(read), actor.Colors);
    return true;
}

std::vector<TEnvTemplate> FindEnvironmentTemplates(const std::string& folder)
{
    std::vector<TEnvTemplate> found;
    QString path = QString::fromStdString(folder);
    // Backslashes become slashes, so a folder stored with Windows separators still works with
    // QDir.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return found;
    dir.setNameFilters({QStringLiteral("*.ini")});
    // Hidden and system files are listed too; directories are not.
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : dir.entryInfoList()) {
        TIniFile ini;
        const std::string full = file.absoluteFilePath().toStdString();
        // An unreadable file still gets its row; loading it reports the failure.
        ini.LoadFromFile(full);
        found.push_back({full, ini.ReadString("Environment", "Name", "Unknown")});
    }
    return found;
}
