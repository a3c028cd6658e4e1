// The BMP heightfield import from untrusted bytes, through to the committed grid: the picture is
// decoded by content (BMP, PNG, GIF, JPEG, SGI, Autodesk, PCX), its pixels become heights between 0
// and the height of black, the same bytes always give the same heights, and a successful import
// always commits. The first byte picks the channel order and the height of black.
#include "FuzzImport.h"
#include "heightgrid/data/HeightData.h"
#include "project/MathUtils.h"
#include "project/Project.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzimport::Setup();
    static TProject* project = [] {
        InitRandomTables();
        auto* p = new TProject;
        p->NewGrid(9, 9, 30.0, 30.0);
        return p;
    }();
    if (size == 0)
        return 0;
    TBMPImportOptions o;
    o.Order = static_cast<TChannelOrder>(data[0] % 7);
    o.MaxHeight = data[0] & 0x80 ? kBMPMaxHeightMax : 1000;
    TImportResult r = ImportBMPData(fuzzimport::View(data + 1, size - 1), o);
    if (!r.Ok)
        return 0;
    const THeightImport& g = r.Grid;
    if (!g.MakeNewGrid || !g.RangeSet || g.SizeX < 1 || g.SizeY < 1 || g.MinHeight > g.MaxHeight)
        std::abort();
    for (int32_t x = 0; x < g.SizeX; ++x)
        for (int32_t y = 0; y < g.SizeY; ++y) {
            const double h = g.At(x, y);
            if (h < 0 || h > o.MaxHeight || h < g.MinHeight || h > g.MaxHeight)
                std::abort();
        }
    // The same bytes give the same heights (no pixel is left to whatever memory held).
    const TImportResult again = ImportBMPData(fuzzimport::View(data + 1, size - 1), o);
    if (!again.Ok || again.Grid.SizeX != g.SizeX || again.Grid.SizeY != g.SizeY)
        std::abort();
    for (int32_t x = 0; x < g.SizeX; ++x)
        for (int32_t y = 0; y < g.SizeY; ++y)
            if (again.Grid.At(x, y) != g.At(x, y))
                std::abort();
    const int32_t columns = g.SizeX, rows = g.SizeY;
    std::string error;
    if (!CommitHeightImport(*project, r.Grid, error) || project->Grid.SizeX != columns || project->Grid.SizeY != rows)
        std::abort();
    return 0;
}
