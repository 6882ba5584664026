#pragma once
// A catalogue module on a copy of the golden catalogue, for the editors' tests.
#include "CatalogueFixture.h"
#include "GoldenCatalogue.h"

#include "catalogue/CatalogueEditorStrings.h"

#include <gtest/gtest.h>

#include <memory>

namespace qzl::catalogue::test {

class EditorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        freshHome();
        registerCatalogueEditorStrings();
        ASSERT_TRUE(copyGoldenCatalogue());
        start();
    }
    void start()
    {
        module = std::make_unique<TFMainQZK>(recordingOptions(recorded));
        ASSERT_TRUE(module->Ready()) << recorded.errors.join("\n").toStdString();
    }
    // Ends the run as the program does: the connection closes and commits what is pending.
    void restart()
    {
        module.reset();
        start();
    }
    QVariant value(const QString &sql) { return scalar(module->IBDatabase, sql); }
    void exec(const QString &sql)
    {
        data::Sql q(module->IBDatabase);
        q.setSql(sql);
        q.execute();
    }

    Recorded recorded;
    std::unique_ptr<TFMainQZK> module;
};

} // namespace qzl::catalogue::test
