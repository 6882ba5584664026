#pragma once
// The engine looks for ICU by trying some 450 library names (libicuuc.so.4 … libicuuc.so.72, in three
// spellings each) through dlopen, each failed try mapping and unmapping the loader's cache; on the
// first attachment of a run that cost most of the catalogue's attach time. The program's own dlopen
// answers the ICU names the loader could not find at once, so that only names of libraries that are
// there reach the loader: the engine ends with the same library as before.

namespace qzl::data::detail {

// Reads the loader's cache and the library path once, before the engine's first attachment. Called
// by master(); calling it again does nothing.
void prepareIcuLookup();

// Whether `name` is a bare ICU library name (libicuuc.so.<version> or libicui18n.so.<version>) that
// the loader cannot find: not a key of its cache, not a file in LD_LIBRARY_PATH's folders nor in its
// default folders. Any other name (a path, another library) is never refused.
bool refusedIcuName(const char *name);

} // namespace qzl::data::detail
