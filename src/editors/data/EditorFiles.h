#pragma once
// The files the environment editors read and write, apart from their windows: the plant colour
// files of the plant types editor and the template list of the environment wizard; and a project
// colour as the editors show it. Headless.
#include "project/TypeDefinition.h"

#include <cstdint>
#include <string>
#include <vector>

// 24-bit colour value (red + 256 green + 65536 blue) of a project colour for a button face or a
// dialog's start. Unlike FloatToColorRef a channel outside 0..1 (or NaN) is limited instead of
// raising, so a damaged colour in a file never stops an editor from opening.
uint32_t FaceColorRef(const TFloatColor& colour);

// Plant colour file: section "Plant Colors", keys "Color0" .. "Color15".
inline constexpr const char* PlantColorsSection = "Plant Colors";
bool SavePlantColors(const TActor& actor, const std::string& fileName, std::string* error);
// Reads all sixteen colours first and applies them only when the file is usable: a missing file,
// one without the section, or a value outside 0 .. $FFFFFF leaves the colours untouched. A missing
// key reads as black.
bool LoadPlantColors(TActor& actor, const std::string& fileName, std::string* error);

struct TEnvTemplate {
    std::string Path; // full path of the file
    std::string Name; // "Name" of section "Environment", "Unknown" without one
};
// The templates of a folder ("*.ini", letters of the extension in any case), sorted by file name.
// A missing folder has none.
std::vector<TEnvTemplate> FindEnvironmentTemplates(const std::string& folder);
