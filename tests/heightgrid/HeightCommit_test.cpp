/*
 * Checks CommitHeightImport, the step that moves a THeightImport made by an importer into a
 * TProject's grid. Each test builds a small project with NewProject, gets an import from an
 * importer or fills one by hand, commits it, and checks the grid's size, cells and height range. A
 * commit that returns false leaves a message in its error string and, as the last test shows by
 * saving the project before and after, changes nothing.
 */
#include "heightgrid/data/HeightImport.h"

#include "project/Project.h"
#include "project/projectio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A 4 x 3 grid of spacing 30 with one cell at 100 and the range set to 0..100, so a change to
// cells or range is easy to see.
std::unique_ptr<TProject> NewProject()
{
    auto p = std::make_unique<TProject>();
    EXPECT_TRUE(p->NewGrid(4, 3, 30.0, 30.0));
    p->Grid.Cells[1][1].Height = 100.0;
    p->Grid.MaxHeight = 100.0;
    p->Grid.MinHeight = 0.0;
    return p;
}

} // namespace

TEST(HeightCommit, ANewGridReplacesTheOldOne)
{
    auto p = NewProject();
    // A plain PGM of 2 columns, 3 rows and six samples; the two option values come back as the map
    // width and the Y spacing checked below.
    TImportResult r = ImportPGMData("P2 2 3 255 1 2 3 4 5 6", TPGMImportOptions{12.5, 20.0});
    ASSERT_TRUE(r.Ok);
    std::string error;
    ASSERT_TRUE(CommitHeightImport(*p, r.Grid, error)) << error;
    EXPECT_EQ(p->Grid.SizeX, 2);
    EXPECT_EQ(p->Grid.SizeY, 3);
    EXPECT_EQ(p->Grid.SpacingY, 20.0);
    EXPECT_EQ(p->Grid.MapWidth, 12.5);
    // Samples fill rows from the top, so column 1 of row 2 is sample 2 x 2 + 1 = 5 counting from
    // 0, which holds 6.
    EXPECT_EQ(p->Grid.Cells[1][2].Height, 6.0);
    EXPECT_EQ(p->Grid.MaxHeight, 6.0);
    EXPECT_EQ(p->Grid.MinHeight, 1.0);
}

TEST(HeightCommit, AnImportThatStoresNothingKeepsTheHeightRange)
{
    auto p = NewProject();
    // Empty text loaded into the current grid leaves every cell null and sets no range.
    TImportResult r = ImportTextData("", p->Grid);
    ASSERT_TRUE(r.Ok);
    std::string error;
    ASSERT_TRUE(CommitHeightImport(*p, r.Grid, error));
    // The null cells are written, but with no range set the old maximum and minimum stay.
    EXPECT_EQ(p->Grid.Cells[1][1].Height, NullHeight);
    EXPECT_EQ(p->Grid.MaxHeight, 100.0);
    EXPECT_EQ(p->Grid.MinHeight, 0.0);
}

TEST(HeightCommit, AFailedOrStaleImportLeavesTheProjectAlone)
{
    auto p = NewProject();
    TImportResult bad = ImportTextData("1 2 oops", p->Grid);
    EXPECT_FALSE(bad.Ok); // nothing to commit: the caller shows bad.Error
    EXPECT_EQ(p->Grid.Cells[1][1].Height, 100.0);

    // Heights read for a grid that has since changed size are not forced into it.
    TImportResult r = ImportTextData("7 7 7", p->Grid);
    ASSERT_TRUE(r.Ok);
    // The grid becomes 5 x 5 after heights were read for 4 x 3, so the commit must refuse them and
    // keep the cell set here.
    ASSERT_TRUE(p->NewGrid(5, 5, 30.0, 30.0));
    p->Grid.Cells[0][0].Height = 42.0;
    std::string error;
    EXPECT_FALSE(CommitHeightImport(*p, r.Grid, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(p->Grid.Cells[0][0].Height, 42.0);
}

TEST(HeightCommit, AnImportHoldingANumberThatIsNotFiniteLeavesTheProjectAsItWas)
{
    // Whichever importer made it: a value the project could not be saved with does not get in.
    const double inf = HUGE_VAL;
    struct Case {
        const char* what;
        bool newGrid;
        std::function<void(THeightImport&)> spoil;
    };
    // newGrid picks StartNewGrid, a fresh 3 x 3 import, or StartLoadInto, an import into the
    // project's 4 x 3 grid, where column 3 is the last in range.
    const Case cases[] = {
        {"the height at column 1, row 2", true, [&](THeightImport& g) { g.At(1, 2) = inf; }},
        {"the height at column 3, row 0", false, [&](THeightImport& g) { g.At(3, 0) = std::nan(""); }},
        {"the map width", true, [&](THeightImport& g) { g.Block.MapWidth = inf; }},
        {"the right edge", true, [&](THeightImport& g) { g.Block.RightGeo = -inf; }},
        {"the highest height", false, [&](THeightImport& g) {
             // RangeSet makes the import carry its own range, which now holds the infinite
             // maximum.
             g.RangeSet = true;
             g.MaxHeight = inf;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = NewProject();
        std::vector<uint8_t> before;
        // Equal saved bytes before and after show that no field changed, not only those checked by
        // name.
        WriteProject(*p, before);
        THeightImport g;
        ASSERT_TRUE(c.newGrid ? StartNewGrid(g, 3, 3, 10.0, 10.0) : StartLoadInto(g, p->Grid));
        c.spoil(g);
        std::string error;
        EXPECT_FALSE(CommitHeightImport(*p, g, error));
        EXPECT_EQ(error, "E0049 Height data not imported: " + std::string(c.what) +
                             " is not a finite number.  The open project is unchanged");
        std::vector<uint8_t> after;
        WriteProject(*p, after);
        EXPECT_EQ(after, before);
    }
}
