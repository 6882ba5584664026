// libQZCAMLIB.so: writes and removes the desktop entry that offers the program for camera media.
// It never makes the program a default handler and touches no other file of its own; the desktop
// finds handlers through the folder's mimeinfo.cache, which update-desktop-database rebuilds.
#include "platform/autoplay/QzCamLib.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Keeps the three entry points exported even when the library is built with hidden default
// visibility.
#define QZCAM_EXPORT __attribute__((visibility("default")))

namespace {

constexpr size_t kMaxUnits = 4096;

// UTF-16 (NUL-terminated) to UTF-8; false on a lone surrogate or an over-long text.
bool toUtf8(const char16_t *in, std::string &out)
{
    out.clear();
    if (!in)
        return false;
    for (size_t i = 0; in[i]; ++i) {
        // Accepts at most 4096 units before the NUL; a 4097th unit fails the whole text.
        if (i >= kMaxUnits)
            return false;
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // After a high surrogate, the next unit is either a real unit or the NUL, and the NUL
            // fails the low-surrogate test.
            const uint32_t lo = in[i + 1];
            if (lo < 0xDC00 || lo > 0xDFFF)
                return false;
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        // One to four bytes depending on the range; U+00E9 becomes 0xC3 0xA9.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// UTF-8 to UTF-16 with the NUL into out[capacity]; false when it is no UTF-8 or does not fit.
bool toUtf16(const std::string &in, char16_t *out, size_t capacity)
{
    size_t n = 0;
    auto put = [&](uint32_t unit) {
        // A unit is refused unless a slot still stays free for the NUL, so at most capacity - 1
        // units are written.
        if (n + 1 >= capacity)
            return false;
        out[n++] = char16_t(unit);
        return true;
    };
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = in[i];
        uint32_t code;
        size_t len;
        // The lead byte gives the sequence length and its payload bits; a stray continuation byte,
        // or any byte from 0xF8 up, fails.
        if (c < 0x80) {
            code = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > in.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char d = in[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        i += len;
        // Code points above U+FFFF are written as a surrogate pair, which needs two free slots
        // before the NUL.
        if (code >= 0x10000) {
            if (!put(0xD800 + ((code - 0x10000) >> 10)) || !put(0xDC00 + ((code - 0x10000) & 0x3FF)))
                return false;
        } else if (!put(code)) {
            return false;
        }
    }
    out[n] = 0;
    return capacity > 0;
}

// Any C0 control or DEL, line breaks included, causes the program path to be rejected.
bool hasControl(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The title as one file-name component: ASCII letters, digits, '.', '-' and '_'; anything else
// becomes '_'. Cut to 200 bytes so the entry's name stays within the file system's limit.
std::string safeComponent(const std::string &title)
{
    std::string out;
    // Works on bytes, so each byte of a multi-byte character becomes its own '_': "My Cam!" gives
    // "My_Cam_". Titles that differ only in replaced characters map to the same name.
    for (unsigned char c : title.substr(0, 200)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        out += ok ? char(c) : '_';
    }
    // An empty or all-dot result such as ".." gets a leading '_', so the name is never . or ..
    // alone.
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out = "_" + out;
    return out;
}

// A string value of the entry format: backslash and line breaks escaped.
std::string escapeString(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// The program path as the Exec key's one quoted argument.
std::string execValue(const std::string &path)
{
    std::string quoted = "\"";
    for (char c : path) {
        // Inside double quotes, the Exec syntax needs these four characters escaped.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // Then comes the entry format's string escaping, and each percent sign is doubled so none
    // reads as a field code. The path /x$y is stored as "/x\\$y", quotes included.
    for (char c : escapeString(quoted)) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// The program an Exec value of execValue() names (its first argument): false when it has none.
bool programOfExec(const std::string &exec, std::string &program)
{
    // The string escapes and the doubled percent signs first, then the argument's quoting.
    std::string value;
    // Undoes the string escapes, with \s read as a blank, and turns %% back into %.
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '\\' && i + 1 < exec.size()) {
            const char e = exec[++i];
            value += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 's' ? ' ' : e;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            value += '%';
            ++i;
        } else {
            value += c;
        }
    }
    program.clear();
    if (value.empty())
        return false;
    // An unquoted value is cut at the first blank.
    if (value[0] != '"') {
        program = value.substr(0, value.find(' '));
        return !program.empty();
    }
    // Inside quotes, a backslash takes the next character literally, so "/x\\$y" reads back as
    // /x$y.
    for (size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        if (c == '"')
            return !program.empty();
        if (c == '\\' && i + 1 < value.size())
            c = value[++i];
        program += c;
    }
    return false; // no closing quote
}

std::string applicationsDir()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // XDG_DATA_HOME counts only when it is an absolute path; otherwise $HOME/.local/share is used.
    // With no HOME the result is empty, which callers report as ENOENT.
    if (data && *data == '/') {
        base = data;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            return std::string();
        base = std::string(home) + "/.local/share";
    }
    return base + "/applications";
}

int makeDirs(const std::string &path)
{
    // Creates every prefix that ends before a '/', then the full path, ignoring EEXIST:
    // /home/u/.local/share/applications tries /home, then /home/u, and so on. The root itself is
    // never created.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st {};
    // Since existing prefixes are accepted whatever they are, this last check confirms that the
    // full path really is a directory.
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string entryPath(const std::string &dir, const std::string &title)
{
    // A title of "My Cam" gives <dir>/qzl-autoplay-My_Cam.desktop.
    return dir + "/qzl-autoplay-" + safeComponent(title) + ".desktop";
}

bool isFile(const std::string &path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file also counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program's own picture beside it (<folder>/<name>.png), else the standard camera icon.
std::string iconValue(const std::string &exePath)
{
    const size_t slash = exePath.rfind('/');
    // Only an absolute path with a file name after its last '/' gets its own icon; /opt/cam/app
    // looks for /opt/cam/app.png.
    if (slash != std::string::npos && exePath[0] == '/' && slash + 1 < exePath.size()) {
        const std::string icon = exePath + ".png";
        if (isFile(icon))
            return escapeString(icon);
    }
    return "camera-photo";
}

void logLine(const std::string &text)
{
    std::fprintf(stderr, "libQZCAMLIB: %s\n", text.c_str());
}

// Rebuilds the folder's mimeinfo.cache, without which the desktop does not see the entry's MimeType.
// A failure is logged and leaves the entry as it is.
void refreshMimeCache(const std::string &dir)
{
    static const char kTool[] = "update-desktop-database";
    std::string arg0 = kTool, quiet = "-q", folder = dir;
    // argv needs writable char pointers, hence the local string copies.
    char *argv[] = {arg0.data(), quiet.data(), folder.data(), nullptr};

    // The child starts with no blocked signals and SIGPIPE at its default, whatever the caller set.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        logLine(std::string("cannot run ") + kTool);
        return;
    }
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Nor does it get any descriptor of the program but standard input, output and error: the
    // program's are not all close-on-exec (the catalogue engine's files are not).
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        logLine(std::string("cannot run ") + kTool);
        return;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = 0;
    // posix_spawnp searches PATH for the tool and passes on the caller's environment.
    const int err = posix_spawnp(&pid, kTool, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        logLine(std::string("cannot run ") + kTool + ": " + std::strerror(err));
        return;
    }
    int status = 0;
    pid_t done;
    // Waits for the tool and retries after signal interruptions, so the caller returns only once
    // the cache rebuild has ended.
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0)
        logLine(std::string(kTool) + ": " + std::strerror(errno));
    else if (WIFSIGNALED(status))
        logLine(std::string(kTool) + " " + dir + " ended by signal " + std::to_string(WTERMSIG(status)));
    else if (WEXITSTATUS(status) != 0)
        logLine(std::string(kTool) + " " + dir + " failed with exit code " +
                std::to_string(WEXITSTATUS(status)));
}

int writeAtomically(const std::string &path, const std::string &text)
{
    // The temporary file sits in the same folder, so the final rename replaces the entry in one
    // step; readers see either the old file or the new one.
    std::string tmpl = path + ".XXXXXX";
    // mkostemp fills the six X's with a unique name and creates the file exclusively; O_CLOEXEC
    // keeps the descriptor out of spawned children.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    size_t done = 0;
    // Loops over short writes and retries after EINTR.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first because close and unlink can change it.
            const int err = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            return err;
        }
        done += size_t(n);
    }
    ::fchmod(fd, 0644);
    // fsync makes the data durable before the rename publishes the name; a failure here or at
    // close removes the temporary file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return err;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return err;
    }
    return 0;
}

int32_t finish(int32_t code, int32_t *result)
{
    // result is optional; the same code is also returned.
    if (result)
        *result = code;
    return code;
}

}  // namespace

extern "C" QZCAM_EXPORT int32_t register_app(const char16_t *appTitle, const char16_t *exePath, int32_t *result)
{
    try {
        std::string title, path;
        // Title and path must convert and be non-empty, and the path must hold no control
        // characters; otherwise the result is EINVAL.
        if (!toUtf8(appTitle, title) || !toUtf8(exePath, path) || title.empty() || path.empty()
            || hasControl(path))
            return finish(EINVAL, result);
        const std::string dir = applicationsDir();
        if (dir.empty())
            return finish(ENOENT, result);
        if (const int err = makeDirs(dir))
            return finish(err, result);
        // x-content/image-dcf is the content type of camera media, and NoDisplay keeps the entry
        // out of menus. An existing entry for the same title is replaced.
        const std::string text = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=" + escapeString(title) + "\n"
                                 "Exec=" + execValue(path) + "\n"
                                 "Icon=" + iconValue(path) + "\n"
                                 "MimeType=x-content/image-dcf;\n"
                                 "NoDisplay=true\n"
                                 "Terminal=false\n";
        if (const int err = writeAtomically(entryPath(dir, title), text))
            return finish(err, result);
        // Runs only once the entry is in place; a failure here does not change the result.
        refreshMimeCache(dir);
        return finish(0, result);
    } catch (...) {
        // Any exception, such as a failed allocation while building strings, is reported as
        // ENOMEM.
        return finish(ENOMEM, result);
    }
}

extern "C" QZCAM_EXPORT int32_t unregister_app(const char16_t *appTitle, int32_t *result)
{
    try {
        std::string title;
        if (!toUtf8(appTitle, title) || title.empty())
            return finish(EINVAL, result);
        const std::string dir = applicationsDir();
        if (dir.empty())
            return finish(ENOENT, result);
        // ENOENT from unlink means the entry was already gone, and that still counts as success.
        if (::unlink(entryPath(dir, title).c_str()) != 0 && errno != ENOENT)
            return finish(errno, result);
        // Also when the entry was already gone: a cache that still names it is rebuilt.
        refreshMimeCache(dir);
        return finish(0, result);
    } catch (...) {
        return finish(ENOMEM, result);
    }
}

extern "C" QZCAM_EXPORT int32_t registered_app(const char16_t *appTitle, char16_t *exePath, int32_t capacity,
                                               int32_t *result)
{
    try {
        std::string title;
        if (!toUtf8(appTitle, title) || title.empty() || !exePath || capacity <= 0)
            return finish(EINVAL, result);
        const std::string dir = applicationsDir();
        if (dir.empty())
            return finish(ENOENT, result);
        // "e" opens the file close-on-exec. Without an entry, fopen fails with ENOENT, which the
        // loader reads as no registration.
        FILE *f = std::fopen(entryPath(dir, title).c_str(), "re");
        if (!f)
            return finish(errno, result);
        std::string exec;
        bool found = false;
        char line[8192];
        // Takes the first line that starts with Exec=, wherever it stands; fgets splits lines
        // longer than 8191 bytes.
        while (!found && std::fgets(line, sizeof line, f)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (text.rfind("Exec=", 0) == 0) {
                exec = text.substr(5);
                found = true;
            }
        }
        std::fclose(f);
        std::string program;
        // An entry with no Exec line, or no usable program in it, gives EINVAL.
        if (!found || !programOfExec(exec, program))
            return finish(EINVAL, result);
        // A program longer than the caller's buffer gives ERANGE.
        if (!toUtf16(program, exePath, size_t(capacity)))
            return finish(ERANGE, result);
        return finish(0, result);
    } catch (...) {
        return finish(ENOMEM, result);
    }
}
