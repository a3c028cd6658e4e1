/*
 * Holds the process-wide import cell limit and builds import targets. A target is either a new
 * grid of null cells, sized and georeferenced from its column count and spacing, or a copy of the
 * current grid to load into. It also names, for the user, the first value an import would bring
 * into the project that is not a finite number. The order is geometry, then range, then heights
 * column by column.
 */
#include "heightgrid/data/HeightData.h"

#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// Shared by every import in the process; SetImportCellLimit keeps it between 1 and
// kMaxImportCells.
int64_t cellLimit = kMaxImportCells;
}

int64_t ImportCellLimit()
{
    return cellLimit;
}

void SetImportCellLimit(int64_t cells)
{
    // E.g. 0 or a negative count becomes 1, and anything above 4096 x 4096 becomes 4096 x 4096.
    cellLimit = std::clamp<int64_t>(cells, 1, kMaxImportCells);
}

void THeightImport::FillHeights(double h)
{
    TGridCell* c = Block.Cells.Data();
    for (size_t k = 0, n = Block.Cells.CellCount(); k < n; ++k)
        c[k].Height = h;
}

bool StartNewGrid(THeightImport& out, int64_t columns, int64_t rows, double spacingX, double spacingY)
{
    // Each side is at most 16384, so the product fits in int64; the grid must stay within both the
    // current limit and the project's own maximum.
    if (columns < 1 || rows < 1 || columns > kMaxImportSide || rows > kMaxImportSide ||
        columns * rows > cellLimit || columns * rows > TProject::MaxGridCells)
        return false;
    if (!std::isfinite(spacingX) || !std::isfinite(spacingY) || spacingX <= 0 || spacingY <= 0)
        return false;
    TGridBlock& g = out.Block;
    InitGridBlock(g);
    // An allocation failure or an impossible size becomes a plain false, leaving the message to
    // the caller's format.
    try {
        g.Cells.Resize(int(columns), int(rows)); // null cells, normal up, nothing flooded
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    g.SizeX = int32_t(columns);
    g.SizeY = int32_t(rows);
    g.SpacingX = spacingX;
    g.SpacingY = spacingY;
    // The extent spans the gaps between points: 258 columns at 30 give 257 x 30 = 7710.
    g.MapWidth = double(columns - 1) * spacingX;
    g.MapHeight = double(rows - 1) * spacingY;
    g.RightGeo = g.MapWidth;
    g.BottomGeo = g.MapHeight;
    out.MakeNewGrid = true;
    out.SizeX = g.SizeX;
    out.SizeY = g.SizeY;
    out.SpacingX = spacingX;
    out.SpacingY = spacingY;
    return true;
}

std::string NonFiniteGridGeometry(int64_t columns, int64_t rows, double spacingX, double spacingY)
{
    if (!std::isfinite(spacingX))
        return "the spacing in X";
    if (!std::isfinite(spacingY))
        return "the spacing in Y";
    // Both spacings may be finite while the extent overflows, e.g. a spacing of 1e305 over 1000
    // columns.
    if (!std::isfinite(double(columns - 1) * spacingX))
        return "the map width (" + std::to_string(columns) + " columns)";
    if (!std::isfinite(double(rows - 1) * spacingY))
        return "the map height (" + std::to_string(rows) + " rows)";
    return {};
}

std::string NonFiniteImportValue(const THeightImport& grid)
{
    const TGridBlock& g = grid.Block;
    if (grid.MakeNewGrid) {
        const std::pair<double, const char*> descriptor[] = {
            {g.SpacingX, "the spacing in X"},   {g.SpacingY, "the spacing in Y"},
            {g.MapWidth, "the map width"},      {g.MapHeight, "the map height"},
            {g.LeftGeo, "the left edge"},       {g.TopGeo, "the top edge"},
            {g.RightGeo, "the right edge"},     {g.BottomGeo, "the bottom edge"},
            {g.VerticalScale, "the vertical scale"},
        };
        for (const auto& [value, name] : descriptor)
            if (!std::isfinite(value))
                return name;
    }
    if (grid.RangeSet && !std::isfinite(grid.MaxHeight))
        return "the highest height";
    if (grid.RangeSet && !std::isfinite(grid.MinHeight))
        return "the lowest height";
    // An empty cell block is scanned as having no rows.
    const int columns = g.Cells.Columns(), rows = g.Cells.Empty() ? 0 : g.Cells.Rows();
    for (int x = 0; x < columns; ++x) {
        const TGridCell* column = g.Cells[x];
        for (int y = 0; y < rows; ++y)
            if (!std::isfinite(column[y].Height))
                return "the height at column " + std::to_string(x) + ", row " + std::to_string(y);
    }
    return {};
}

std::string NotFiniteImportText(const std::string& what)
{
    return kMsgNotFiniteImport + what + " is not a finite number.  The open project is unchanged";
}

bool StartLoadInto(THeightImport& out, const TGridBlock& current)
{
    // A block whose descriptor disagrees with its cell array is refused here, as
    // CommitHeightImport would refuse it later.
    if (current.SizeX != current.Cells.Columns() || current.SizeY != current.Cells.Rows())
        return false;
    try {
        out.Block = current;
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.MakeNewGrid = false;
    out.SizeX = current.SizeX;
    out.SizeY = current.SizeY;
    out.SpacingX = current.SpacingX;
    out.SpacingY = current.SpacingY;
    return true;
}
