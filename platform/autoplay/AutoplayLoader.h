#pragma once
// Calls the AutoPlay registration library, loaded by name from a given folder at each call.
#include <QString>

namespace qzl::autoplay {

inline constexpr const char *kLibraryName = "libQZCAMLIB.so";

struct CallResult
{
    bool ok = false;
    QString error;  // why the call failed: a missing library or symbol, or the library's errno text
};

// Texts are cut to 511 UTF-16 units before the call.
CallResult registerApp(const QString &libraryFolder, const QString &appTitle, const QString &exePath);
CallResult unregisterApp(const QString &libraryFolder, const QString &appTitle);

struct Registration
{
    bool ok = false; // the library answered: there is an entry, or there is none
    bool found = false;
    QString program; // the program the entry starts
    QString error;
};
// The program that the entry registered under `appTitle` starts, when there is one.
Registration registeredApp(const QString &libraryFolder, const QString &appTitle);

}  // namespace qzl::autoplay
