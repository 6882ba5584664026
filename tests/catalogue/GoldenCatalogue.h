#pragma once
// The golden catalogue for tests that need a ready one: the test program declares
//   qzl_test(... PROPERTIES FIXTURES_REQUIRED GoldenCatalogue)
//   target_compile_definitions(<program> PRIVATE QZL_GOLDEN_CATALOGUE="${QZL_GOLDEN_CATALOGUE}")
// and each test copies it into its own data folder before it creates the catalogue module.
#include "base/Folders.h"

#include <QFile>
#include <QString>

namespace qzl::catalogue::test {

// Copies the golden QZK.dat into the data folder; false when the fixture has not been built.
inline bool copyGoldenCatalogue()
{
#ifdef QZL_GOLDEN_CATALOGUE
    const QString target = dataPath(QStringLiteral("QZK.dat"));
    QFile::remove(target);
    return QFile::copy(QStringLiteral(QZL_GOLDEN_CATALOGUE), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
#else
    return false;
#endif
}

}  // namespace qzl::catalogue::test
