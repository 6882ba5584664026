/*
 * Checks that registering every resource-string table can be repeated without throwing and leaves
 * no duplicate id. It also checks that each id lies in one of the five folder ranges and that each
 * workstation id from rsInitializing to rsYes has a non-empty built-in text.
 */
#include "base/ResStr.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/StartupServices.h"

#include <gtest/gtest.h>

#include <set>

// Every folder's table registers at start-up without a clash, each id inside its folder's range.
TEST(ResourceStrings, AllTablesRegisterWithUniqueIdsInsideTheirRanges)
{
    EXPECT_NO_THROW(ws::registerAllResourceStrings());
    EXPECT_NO_THROW(ws::registerAllResourceStrings());  // twice is harmless
    const std::vector<int> ids = qzl::registeredResStringIds();
    const std::set<int> unique(ids.begin(), ids.end());
    // The set collapses repeats, so the sizes match only when no id was registered twice.
    EXPECT_EQ(unique.size(), ids.size());
    const qzl::ResStrRange ranges[] = {qzl::kFoundationIds, qzl::kPlatformIds, qzl::kCameraIds,
                                       qzl::kCatalogueIds, qzl::kWorkstationIds};
    for (int id : ids) {
        bool inside = false;
        for (const auto &r : ranges)
            inside = inside || (id >= r.first && id <= r.last);
        EXPECT_TRUE(inside) << id;
    }
    // Every integer in this span is checked, so the workstation ids between these two must leave
    // no gap.
    for (int id = ws::rsInitializing; id <= ws::rsYes; ++id)
        EXPECT_FALSE(qzl::builtinResStr(id).isEmpty()) << id;
    EXPECT_EQ(qzl::resStr(ws::rsIdle), "Idle");
}
