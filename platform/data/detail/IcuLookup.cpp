#include "platform/data/detail/IcuLookup.h"

#include <dlfcn.h>
#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace qzl::data::detail {
namespace {

// The loader's own folders (the multiarch ones first, each with its hardware-capability folders).
#if defined(__x86_64__)
constexpr const char *kMultiarch = "x86_64-linux-gnu";
constexpr const char *kHwcaps[] = {"x86-64-v4", "x86-64-v3", "x86-64-v2"};
#else
constexpr const char *kMultiarch = nullptr; // elsewhere every name goes to the loader
constexpr const char *kHwcaps[] = {""};
#endif

struct LoaderView
{
    bool known = false; // false: every name goes to the loader
    std::vector<std::string> folders;
    // Every name the loader could find: the cache's strings (its keys among them) and the entries of
    // its folders, each folder read once.
    std::unordered_set<std::string> names;

    LoaderView()
    {
        if (!kMultiarch)
            return;
        if (const char *path = std::getenv("LD_LIBRARY_PATH")) {
            // Folders given with the loader's own placeholders are not worked out here.
            if (std::strchr(path, '$'))
                return;
            std::string list(path);
            std::size_t from = 0;
            while (from <= list.size()) {
                const std::size_t to = list.find_first_of(":;", from);
                const std::string folder =
                    list.substr(from, to == std::string::npos ? std::string::npos : to - from);
                folders.push_back(folder.empty() ? std::string(".") : folder);
                if (to == std::string::npos)
                    break;
                from = to + 1;
            }
        }
        for (const char *base : {"/lib/", "/usr/lib/"}) {
            const std::string root = base + std::string(kMultiarch);
            for (const char *caps : kHwcaps)
                if (*caps)
                    folders.push_back(root + "/glibc-hwcaps/" + caps);
            folders.push_back(root);
        }
        folders.push_back("/lib");
        folders.push_back("/usr/lib");

        if (FILE *f = std::fopen("/etc/ld.so.cache", "rbe")) {
            std::string cache;
            char buf[65536];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                cache.append(buf, n);
            const bool failed = std::ferror(f);
            std::fclose(f);
            if (failed)
                return;
            for (std::size_t from = 0; from < cache.size();) {
                std::size_t to = cache.find('\0', from);
                if (to == std::string::npos)
                    to = cache.size();
                if (to > from)
                    names.emplace(cache, from, to - from);
                from = to + 1;
            }
        } else if (errno != ENOENT) {
            return; // a cache that is there but unreadable here: leave the search to the loader
        }
        for (const std::string &folder : folders) {
            DIR *dir = ::opendir(folder.c_str());
            if (!dir) {
                if (errno == ENOENT || errno == ENOTDIR)
                    continue;
                return; // a folder that cannot be read here: leave the search to the loader
            }
            while (const dirent *entry = ::readdir(dir))
                names.emplace(entry->d_name);
            ::closedir(dir);
        }
        known = true;
    }

    bool findable(const char *name) const { return names.count(name) != 0; }
};

const LoaderView &loaderView()
{
    static const LoaderView view;
    return view;
}

bool isIcuName(const char *name)
{
    if (!name || std::strchr(name, '/'))
        return false;
    for (const char *prefix : {"libicuuc.so.", "libicui18n.so."})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

} // namespace

void prepareIcuLookup()
{
    loaderView();
}

bool refusedIcuName(const char *name)
{
    if (!isIcuName(name))
        return false;
    const LoaderView &view = loaderView();
    return view.known && !view.findable(name);
}

} // namespace qzl::data::detail

namespace {

using Dlopen = void *(*)(const char *, int) noexcept;

Dlopen nextDlopen()
{
    static std::atomic<Dlopen> next{nullptr};
    Dlopen real = next.load(std::memory_order_acquire);
    if (!real) {
        real = reinterpret_cast<Dlopen>(::dlsym(RTLD_NEXT, "dlopen"));
        next.store(real, std::memory_order_release);
    }
    return real;
}

// A refused name is asked for in a folder where it is known to be missing: one failed open instead
// of the search, and dlerror() says what it says for any missing library.
[[gnu::noinline]] void *openMissing(Dlopen real, const char *file, int mode) noexcept
{
    return real((std::string("/usr/lib/") + file).c_str(), mode);
}

} // namespace

// Every dlopen of the process comes here (the program's definition comes before the C library's);
// all but the refused ICU names go on to the loader unchanged. Both are tail calls, so that the
// loader still sees the caller's own return address (it decides the caller's search path and
// $ORIGIN by it).
extern "C" void *dlopen(const char *file, int mode) noexcept
{
    const Dlopen real = nextDlopen();
    if (!real)
        return nullptr;
    if (qzl::data::detail::refusedIcuName(file))
        return openMissing(real, file, mode);
    return real(file, mode);
}
