/*
 * Checks the rectangle packer through a small harness that makes one W x H page and rectangles R1,
 * R2, ... with IDs from 1. It then calls PackRectangles with a layout mode and reads back each
 * rectangle's page, row, left and top. Mode 0 fills gaps freely, mode 1 lays rows out with even
 * gaps, and mode 2 aligns a row's rectangles at its bottom. The cases also cover the move to a new
 * page, oversize warnings, the place event, row breaks and refused settings. A warning or a stop
 * ends the packing and leaves the rectangles after it where Add put them.
 */
#include "catalogue/printing/QWCuttingPack.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qzl::catalogue;

namespace {

struct Size
{
    double w, h;
};

// A packer over one page of W x H with the engine's settings (step 2, distribution on, no row breaks).
struct Packer
{
    TzqcpCuttingPack pack;
    // Counts calls of the ProcessMessages hook, so each case can check that packing let events
    // through at least once.
    int pumps = 0;
    Packer(double W, double H, const std::vector<Size> &sizes)
    {
        pack.Step = 2.0;
        pack.Distribute = true;
        pack.ProcessMessages = [this] { ++pumps; };
        pack.Pages.Add(1, "Page001", W, H, 0, 0, 1, false);
        // The -1 position values are what a rectangle keeps when packing ends before it, as the
        // warning test checks for Page and Left.
        for (size_t i = 0; i < sizes.size(); ++i)
            pack.Rectangles.Add(int(i + 1), "R" + std::to_string(i + 1), sizes[i].w, sizes[i].h, -1, -1, -1, false);
    }
    TzqcpRettangolo &rect(int id) { return *pack.Rectangles.FindById(id); }
    // Runs one packing pass in the given mode and returns its warning. The warning starts as
    // "old", so an empty result shows that PackRectangles overwrote it.
    std::string run(int mode)
    {
        std::string warning = "old";
        pack.PackRectangles(mode, warning);
        return warning;
    }
};

}  // namespace

TEST(CuttingPack, PlacementsOfTheEdgeCases)
{
    struct Placed
    {
        int page, row;
        double left, top;
    };
    // In the second case, two 100-wide rectangles on 700 leave (700 - 200) / 3 = 500/3 on each
    // side and between them, so the second starts at 1000/3 + 100. Tops 12 and 1 put both bottoms
    // at 62.
    struct Case
    {
        const char *why;
        double W, H;
        int mode;
        std::vector<Size> sizes;
        std::vector<Placed> expected;
    } cases[] = {
        {"three of 200 on 700 in rows: gap (700 - 600) / 4 = 25", 700, 400, 1,
         {{200, 50}, {200, 50}, {200, 50}},
         {{1, 1, 25, 0}, {1, 1, 250, 0}, {1, 1, 475, 0}}},
        {"heights 50 and 61 aligned at the bottom of a row 62 high", 700, 400, 2,
         {{100, 50}, {100, 61}},
         {{1, 1, 500.0 / 3, 12}, {1, 1, 1000.0 / 3 + 100, 1}}},
        {"exactly as wide as the area: left 0", 700, 400, 1, {{700, 100}}, {{1, 1, 0, 0}}},
        {"free mode fills the gap under a short rectangle", 250, 400, 0,
         {{100, 300}, {100, 100}, {100, 100}},
         {{1, 1, 0, 0}, {1, 1, 100, 0}, {1, 1, 100, 102}}},
        {"in rows the same third goes to a new page", 250, 400, 1,
         {{100, 300}, {100, 100}, {100, 100}},
         {{1, 1, 50.0 / 3, 0}, {1, 1, 100.0 / 3 + 100, 0}, {2, 1, 75, 0}}},
    };
    for (const Case &c : cases) {
        // In the last case, 100 + 100 on 250 leaves gaps of 50/3. In mode 1 a second row would
        // start at 300 + 2 = 302 and end at 402 > 400, so the third rectangle goes to page 2,
        // centred at (250 - 100) / 2 = 75. Mode 0 instead puts it under the short rectangle at 100
        // + 2.
        Packer p(c.W, c.H, c.sizes);
        EXPECT_EQ(p.run(c.mode), "") << c.why;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const TzqcpRettangolo &r = p.rect(int(i + 1));
            EXPECT_EQ(r.Page, c.expected[i].page) << c.why << " #" << i + 1;
            EXPECT_EQ(r.Row, c.expected[i].row) << c.why << " #" << i + 1;
            EXPECT_DOUBLE_EQ(r.Left, c.expected[i].left) << c.why << " #" << i + 1;
            EXPECT_DOUBLE_EQ(r.Top, c.expected[i].top) << c.why << " #" << i + 1;
        }
        EXPECT_GT(p.pumps, 0) << c.why;
    }
}

// A fifth block per row would need 5 x 150 = 750 > 700, and a fourth row would end at 306 + 100 =
// 406 > 400, so the thirteenth opens page 2.
TEST(CuttingPack, ThirteenthRectangleOpensPageTwoCentred)
{
    // 150 x 100 blocks on 700 x 400: four per row, rows at 0, 102 and 204, so twelve per page.
    Packer p(700, 400, std::vector<Size>(13, {150, 100}));
    EXPECT_EQ(p.run(1), "");
    ASSERT_EQ(p.pack.Pages.Count(), 2);
    // The added page takes page 1's width and height and the next ID, and its name differs in form
    // from the first page's "Page001".
    const TzqcpRettangolo &page2 = *p.pack.Pages.FindById(2);
    EXPECT_EQ(page2.Name, "Pagina 2");
    EXPECT_EQ(page2.Width, 700);
    EXPECT_EQ(page2.Height, 400);
    EXPECT_EQ(page2.Page, 2);
    for (int id = 1; id <= 12; ++id) {
        EXPECT_EQ(p.rect(id).Page, 1) << id;
        EXPECT_EQ(p.rect(id).Row, (id - 1) / 4 + 1) << id;
        EXPECT_DOUBLE_EQ(p.rect(id).Top, ((id - 1) / 4) * 102.0) << id;
        EXPECT_DOUBLE_EQ(p.rect(id).Left, 20 + ((id - 1) % 4) * 170.0) << id;  // gap (700 - 600) / 5
    }
    EXPECT_EQ(p.rect(13).Page, 2);
    EXPECT_DOUBLE_EQ(p.rect(13).Top, 0);
    // Alone on page 2, the block is centred: (700 - 150) / 2 = 275.
    EXPECT_DOUBLE_EQ(p.rect(13).Left, (700 - 150) / 2.0);
}

// An oversize rectangle makes PackRectangles return the warning text, with the sizes written to
// one decimal using DecimalSeparator; width is tested before height. Rectangle 1, placed before
// it, stays on page 1, while the oversize rectangle and the one after it are never placed.
TEST(CuttingPack, WarningsStopThePackingAndKeepLaterRectangles)
{
    struct Case
    {
        const char *why;
        Size big;
        const char *sep;
        std::string warning;
    } cases[] = {
        {"0.1 too wide", {700.1, 50}, ".",
         "Warning: The image size is greater than the available page area.\n\rPlease check mask size.\r\r"
         "(Width=700.1 > AreaWidth=700.0)"},
        {"too tall, comma separator", {100, 400.5}, ",",
         "Warning: The image size is greater than the available page area.\n\rPlease check mask size.\r\r"
         "(Height=400,5 > AreaHeight=400,0)"},
        {"width is tested first", {800, 800}, ".",
         "Warning: The image size is greater than the available page area.\n\rPlease check mask size.\r\r"
         "(Width=800.0 > AreaWidth=700.0)"},
    };
    for (const Case &c : cases) {
        Packer p(700, 400, {{100, 50}, c.big, {100, 50}});
        p.pack.DecimalSeparator = c.sep;
        EXPECT_EQ(p.run(1), c.warning) << c.why;
        EXPECT_EQ(p.rect(1).Page, 1) << c.why;
        EXPECT_EQ(p.rect(2).Page, -1) << c.why;
        EXPECT_EQ(p.rect(3).Page, -1) << c.why;
        EXPECT_EQ(p.rect(3).Left, -1) << c.why;
    }
    // Below 1 the number has no integer digit.
    Packer small(0.5, 400, {{0.6, 10}});
    EXPECT_NE(small.run(0).find("(Width=.6 > AreaWidth=.5)"), std::string::npos);
}

// OnPlace runs after each placement with the packer, the rectangle and its ID. Setting stop ends
// the packing without a warning, so rectangle 3 stays unplaced.
TEST(CuttingPack, PlaceEventCanStopAndBadSettingsAreRefused)
{
    Packer p(700, 400, std::vector<Size>(5, {100, 100}));
    std::vector<int> placed;
    p.pack.OnPlace = [&](TzqcpCuttingPack *sender, TzqcpRettangolo &r, int id, bool &stop) {
        EXPECT_EQ(sender, &p.pack);
        EXPECT_EQ(r.ID, id);
        placed.push_back(id);
        stop = id == 2;
    };
    EXPECT_EQ(p.run(1), "");  // no warning for a stop
    EXPECT_EQ(placed, (std::vector<int>{1, 2}));
    EXPECT_EQ(p.rect(3).Page, -1);

    // A step of zero or below is refused with std::invalid_argument.
    for (double step : {0.0, -2.0}) {
        Packer bad(700, 400, {{100, 100}});
        bad.pack.Step = step;
        EXPECT_THROW(bad.run(0), std::invalid_argument) << step;
    }
    // Rectangle IDs must run without gaps: IDs 1 and 3 with no 2 are refused.
    Packer gap(700, 400, {});
    gap.pack.Rectangles.Add(1, "a", 10, 10, 0, 0, 0, false);
    gap.pack.Rectangles.Add(3, "c", 10, 10, 0, 0, 0, false);
    EXPECT_THROW(gap.run(0), std::invalid_argument);

    // List IDs: 0 becomes the list index; an unknown ID finds nothing.
    TzqcpListaRettangoli list;
    EXPECT_EQ(list.Add(0, "x", 1, 1, 0, 0, 0, false), 0);
    EXPECT_EQ(list.Add(0, "y", 1, 1, 0, 0, 0, false), 1);
    EXPECT_EQ(list.FindById(1)->Name, "y");
    EXPECT_EQ(list.FindById(7), nullptr);
}

// With RowBreakOnFlag on, BreakBefore on rectangle 2 leaves rectangle 1 alone in row 1, centred at
// (700 - 100) / 2 = 300. Row 2 starts at 50 + step 2 = 52.
TEST(CuttingPack, RowBreakFlagEndsARowBeforeTheMarkedRectangle)
{
    Packer p(700, 400, {{100, 50}, {100, 50}, {100, 50}});
    p.pack.RowBreakOnFlag = true;
    p.pack.Rectangles.FindById(2)->BreakBefore = true;
    EXPECT_EQ(p.run(1), "");
    EXPECT_EQ(p.rect(1).Row, 1);
    EXPECT_EQ(p.rect(2).Row, 2);
    EXPECT_EQ(p.rect(3).Row, 2);
    EXPECT_DOUBLE_EQ(p.rect(1).Left, 300);  // alone in its row: centred
    EXPECT_DOUBLE_EQ(p.rect(2).Top, 52);
}
