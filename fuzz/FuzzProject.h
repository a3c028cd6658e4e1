#pragma once
// Projects for the fuzz targets: one made at start whose blocks every input starts from (making
// them anew reads the settings store, and remaking the run-time state draws a noise tile: both
// slow), and the file image that sums up a project's stored state.
#include "project/MathUtils.h"
#include "project/Project.h"
#include "project/projectio.h"

#include <cstdint>
#include <vector>

namespace fuzzproject {

inline const TProject& Fresh()
{
    static const TProject* fresh = [] {
        InitRandomTables();
        return new TProject;
    }();
    return *fresh;
}

// The stored blocks of p := those of the fresh project.
inline void ResetBlocks(TProject& p, const TProject& fresh = Fresh())
{
    p.Header = fresh.Header;
    p.Grid = fresh.Grid;
    p.Camera = fresh.Camera;
    p.Lighting = fresh.Lighting;
    p.Overlays = fresh.Overlays;
    p.Atmosphere = fresh.Atmosphere;
    p.Fractal = fresh.Fractal;
    p.Water = fresh.Water;
    p.Actors = fresh.Actors;
    p.Ecology = fresh.Ecology;
    p.Clouds = fresh.Clouds;
    p.TerrainLayers = fresh.TerrainLayers;
    p.TerrainPolys = fresh.TerrainPolys;
    p.Models = fresh.Models;
    p.TerrainLines = fresh.TerrainLines;
    p.Urban = fresh.Urban;
}

inline std::vector<uint8_t> Image(TProject& p)
{
    std::vector<uint8_t> out;
    WriteProject(p, out);
    return out;
}

} // namespace fuzzproject
