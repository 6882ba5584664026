#include "CatalogueFixture.h"

#include "platform/data/Database.h"

#include <gtest/gtest.h>

using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

TEST(Catalogue, Smoke)
{
    freshHome();
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
    EXPECT_TRUE(m.Ready());
    EXPECT_EQ(scalar(m.IBDatabase, "select VERSION from AA_CONFIGURATION").toString(), "000003.000000.000000.000010");
    EXPECT_EQ(scalar(m.IBDatabase, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
}
