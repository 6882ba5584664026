#include "CatalogueFixture.h"
#include "GoldenCatalogue.h"
#include "SchemaCheck.h"

#include <gtest/gtest.h>

using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

// The golden file is a finished catalogue: a start on it changes nothing and finds the full schema.
TEST(GoldenCatalogue, StartsAsAFinishedCatalogue)
{
    freshHome();
    ASSERT_TRUE(copyGoldenCatalogue());
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
    EXPECT_TRUE(m.Ready());
    EXPECT_FALSE(m.NewDatabase());
    EXPECT_FALSE(m.ResetMenuLayout);
    EXPECT_EQ(scalar(m.IBDatabase, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
    EXPECT_EQ(describeSchema(m.IBDatabase), expectedSchema());
    EXPECT_EQ(m.CatalogueSettings->GetFontName(), "Arial");
}
