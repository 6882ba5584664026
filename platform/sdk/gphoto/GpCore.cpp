#include "platform/sdk/gphoto/GpCore.h"

#include <gphoto2/gphoto2.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>

namespace qzl::sdk::gphoto {

namespace {

using Clock = std::chrono::steady_clock;

// What libgphoto2 said on this thread during the current call: it reports the PTP response behind a
// failure only in its error log and context messages, as "(0x2019" or "(0x200c: PTP Store Full)".
struct CallNotes
{
    uint16_t ptpCode = 0;
    bool initRefused = false; // a PTP/IP camera refused the connection (it serves another client)
    bool linkBroken = false;  // libgphoto2's PTP/IP layer found the connection closed or unreadable
};
thread_local CallNotes tlNotes;

void note(const char *text)
{
    if (!text)
        return;
    for (const char *p = std::strstr(text, "(0x"); p; p = std::strstr(p + 1, "(0x")) {
        unsigned code = 0;
        if (std::sscanf(p, "(0x%4x", &code) == 1 && code >= 0x2000 && code <= 0xFFFF)
            tlNotes.ptpCode = uint16_t(code);
    }
    // libgphoto2's PTP/IP layer logs the refusal packet (type 5, "init fail") this way.
    if (std::strstr(text, "bad type returned 5"))
        tlNotes.initRefused = true;
    // A PTP/IP socket that was closed or cannot be read: libgphoto2 logs it this way and then reports
    // the failure as a PTP General Error (0x2002), as if the camera had answered with one.
    if (std::strstr(text, "End of stream after reading") || std::strstr(text, "in reading PTPIP data") ||
        std::strstr(text, "read PTPIP data, ret") || std::strstr(text, "ptpip disconnected"))
        tlNotes.linkBroken = true;
}

void logFunc(GPLogLevel, const char *, const char *str, void *)
{
    note(str);
}

void contextError(GPContext *, const char *text, void *)
{
    note(text);
}

std::mutex gLibraryMutex; // libgphoto2's lists and settings are not thread-safe
CameraAbilitiesList *gAbilities = nullptr;
GPPortInfoList *gPorts = nullptr;

// Once per process, before any other call: libgphoto2's texts stay untranslated (the labels are
// compared with its English tables), and its error log feeds the notes above.
void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gp_init_localedir("/dev/null");
        gp_log_add_func(GP_LOG_ERROR, logFunc, nullptr);
    });
}

// Lock held.
bool loadLists(GPContext *ctx)
{
    if (!gAbilities) {
        CameraAbilitiesList *list = nullptr;
        if (gp_abilities_list_new(&list) < GP_OK)
            return false;
        if (gp_abilities_list_load(list, ctx) < GP_OK) {
            gp_abilities_list_free(list);
            return false;
        }
        gAbilities = list;
    }
    if (!gPorts) {
        GPPortInfoList *list = nullptr;
        if (gp_port_info_list_new(&list) < GP_OK)
            return false;
        if (gp_port_info_list_load(list) < GP_OK) {
            gp_port_info_list_free(list);
            return false;
        }
        gPorts = list;
    }
    return true;
}

// libgphoto2 2.5.30 closes descriptor 0 whenever a PTP/IP camera goes: the third channel of its
// connection, unused by Canon bodies, is left at 0 and closed with the others. While it may, this keeps
// a /dev/null of ours at 0 and puts back afterwards whatever the program had there, so that closing a
// camera never closes one of the program's files or sockets. Runs under gLibraryMutex.
class DescriptorZeroGuard
{
public:
    DescriptorZeroGuard()
    {
        saved_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0)
            return;
        struct stat st
        {
        };
        if (::fstat(null, &st) == 0) {
            nullDevice_ = st.st_dev;
            nullInode_ = st.st_ino;
            haveNull_ = true;
        }
        if (null != 0) {
            ::dup2(null, 0);
            ::close(null);
        }
    }
    ~DescriptorZeroGuard()
    {
        if (saved_ < 0)
            return; // nothing was there: our /dev/null may stay
        if (::fcntl(0, F_GETFD) < 0) {
            // libgphoto2 closed it: the program's descriptor takes the lowest free number, 0, back.
            const int back = ::fcntl(saved_, F_DUPFD, 0);
            if (back > 0)
                ::close(back);
        } else if (isOurNull()) {
            ::dup2(saved_, 0);
        }
        ::close(saved_);
    }
    DescriptorZeroGuard(const DescriptorZeroGuard &) = delete;
    DescriptorZeroGuard &operator=(const DescriptorZeroGuard &) = delete;

private:
    bool isOurNull() const
    {
        struct stat st
        {
        };
        return haveNull_ && ::fstat(0, &st) == 0 && st.st_dev == nullDevice_ && st.st_ino == nullInode_;
    }

    int saved_ = -1;
    bool haveNull_ = false;
    dev_t nullDevice_ = 0;
    ino_t nullInode_ = 0;
};

// libgphoto2 writes to a PTP/IP camera's sockets without suppressing SIGPIPE, so a camera that went
// away would end the whole program on the next write. SIGPIPE is held back on the calling thread for
// the length of a call and a pending one dropped, as the failed write reports the loss anyway; the
// program's own handling of the signal stays as it is.
class SigPipeShield
{
public:
    SigPipeShield()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigPipeShield()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigPipeShield(const SigPipeShield &) = delete;
    SigPipeShield &operator=(const SigPipeShield &) = delete;

private:
    sigset_t old_;
};

GPContext *newContext()
{
    GPContext *ctx = gp_context_new();
    gp_context_set_error_func(ctx, contextError, nullptr);
    return ctx;
}

// `network`: the camera is reached over the network (PTP/IP), where a link that stays silent is a
// camera gone out of range or switched off: a timeout there is a lost camera, not a slow answer.
Status classify(int result, bool network = false)
{
    Status s;
    if (result >= GP_OK)
        return s;
    s.gpCode = result;
    s.ptpCode = tlNotes.ptpCode;
    if (tlNotes.linkBroken || (network && result == GP_ERROR_TIMEOUT)) {
        s.failure = Failure::Lost;
        return s;
    }
    switch (s.ptpCode) {
    case 0x2019: s.failure = Failure::Busy; return s;
    case 0x200C: s.failure = Failure::StoreFull; return s;
    case 0x200F: s.failure = Failure::InUse; return s;
    case 0x2003: s.failure = Failure::Lost; return s;
    case 0x2005:
    case 0x200A: s.failure = Failure::NotSupported; return s;
    case 0x2006:
    case 0x201B:
    case 0x201C:
    case 0x201D: s.failure = Failure::BadValue; return s;
    case 0x2009: s.failure = Failure::NotFound; return s;
    default: break;
    }
    if (tlNotes.initRefused) {
        s.failure = Failure::InUse;
        return s;
    }
    switch (result) {
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_IO_LOCK: s.failure = Failure::InUse; break;
    case GP_ERROR_CAMERA_BUSY: s.failure = Failure::Busy; break;
    case GP_ERROR_IO:
    case GP_ERROR_IO_INIT:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO_UPDATE:
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_IO_USB_CLEAR_HALT: s.failure = Failure::Lost; break;
    case GP_ERROR_TIMEOUT: s.failure = Failure::Timeout; break;
    case GP_ERROR_NOT_SUPPORTED: s.failure = Failure::NotSupported; break;
    case GP_ERROR_BAD_PARAMETERS: s.failure = Failure::BadValue; break;
    case GP_ERROR_FILE_NOT_FOUND:
    case GP_ERROR_DIRECTORY_NOT_FOUND:
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_UNKNOWN_PORT: s.failure = Failure::NotFound; break;
    case GP_ERROR_NO_SPACE: s.failure = Failure::StoreFull; break;
    case GP_ERROR_CANCEL: s.failure = Failure::Cancelled; break;
    default: s.failure = Failure::Other; break;
    }
    return s;
}

std::string summaryLine(const std::string &summary, const char *key)
{
    const std::size_t at = summary.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + std::strlen(key);
    const std::size_t end = summary.find('\n', begin);
    std::string line = summary.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool isNetworkPort(const std::string &port)
{
    return port.rfind("ptpip:", 0) == 0 || port.rfind("ip:", 0) == 0;
}

bool startsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool isCanonName(const std::string &s)
{
    return s.find("Canon") != std::string::npos || s.find("CANON") != std::string::npos;
}

// The ports named in $QZL_CAMERA_PORTS.
std::vector<std::string> configuredPorts()
{
    std::vector<std::string> out;
    const char *env = std::getenv("QZL_CAMERA_PORTS");
    if (!env)
        return out;
    std::string word;
    auto flush = [&] {
        // Only ports that name a camera connection: libgphoto2 also knows disk and serial ports.
        if (startsWith(word, "ptpip:") || startsWith(word, "usb:"))
            if (std::find(out.begin(), out.end(), word) == out.end())
                out.push_back(word);
        word.clear();
    };
    for (const char *p = env; *p; ++p) {
        if (*p == ',' || *p == ';' || *p == ' ' || *p == '\t' || *p == '\n')
            flush();
        else
            word += *p;
    }
    flush();
    return out;
}

struct Scan
{
    Clock::time_point taken;
    std::string ports; // $QZL_CAMERA_PORTS when taken
    std::vector<CameraEntry> entries;
    bool valid = false;
};
std::mutex gScanMutex;
Scan gScan;

// Opens the camera once to learn its protocol and name.
bool identify(CameraEntry &entry)
{
    std::shared_ptr<Camera> camera;
    const Status s = Camera::open(entry, camera);
    if (!s) {
        if (s.failure != Failure::InUse)
            return false;
        // A camera held by another program is listed all the same, so that connecting to it names
        // the reason; its protocol is guessed from its name.
        entry.reachable = false;
        entry.protocol = entry.model.find("EOS") != std::string::npos || entry.model.empty()
                             ? Protocol::PtpEos
                             : Protocol::PtpCanon;
        if (entry.model.empty())
            entry.model = "Camera at " + entry.port;
        return true;
    }
    const std::string &summary = camera->summary();
    const std::string model = summaryLine(summary, "Model: ");
    const std::string maker = summaryLine(summary, "Manufacturer: ");
    const std::string vendor = summaryLine(summary, "Vendor Extension ID: ");
    camera->close();
    if (!startsWith(vendor, "0xb ") && !isCanonName(maker))
        return false;
    if (!model.empty())
        entry.model = model;
    entry.protocol = summary.find("Canon EOS Capture") != std::string::npos ? Protocol::PtpEos
                                                                            : Protocol::PtpCanon;
    return true;
}

std::vector<CameraEntry> scanMachine()
{
    std::vector<CameraEntry> found;
    std::vector<std::pair<std::string, std::string>> detected; // model, port
    {
        std::lock_guard lock(gLibraryMutex);
        GPContext *ctx = newContext();
        if (loadLists(ctx)) {
            CameraList *list = nullptr;
            if (gp_list_new(&list) >= GP_OK) {
                if (gp_camera_autodetect(list, ctx) >= GP_OK) {
                    for (int i = 0, n = gp_list_count(list); i < n; ++i) {
                        const char *model = nullptr, *port = nullptr;
                        gp_list_get_name(list, i, &model);
                        gp_list_get_value(list, i, &port);
                        if (model && port)
                            detected.emplace_back(model, port);
                    }
                }
                gp_list_free(list);
            }
        }
        gp_context_unref(ctx);
    }
    for (const auto &[model, port] : detected) {
        CameraAbilities a{};
        {
            std::lock_guard lock(gLibraryMutex);
            const int i = gp_abilities_list_lookup_model(gAbilities, model.c_str());
            if (i < GP_OK || gp_abilities_list_get_abilities(gAbilities, i, &a) < GP_OK)
                continue;
        }
        // Other makes are not ours to list.
        if (a.usb_vendor != 0x04A9 && !isCanonName(model))
            continue;
        CameraEntry entry;
        entry.model = model;
        entry.driverModel = model;
        entry.port = port;
        if (std::strcmp(a.id, "canon") == 0) {
            // The older protocol is known from its driver: no need to open the camera here.
            entry.protocol = Protocol::CanonOld;
            found.push_back(entry);
            continue;
        }
        if (identify(entry))
            found.push_back(entry);
    }
    for (const std::string &port : configuredPorts()) {
        if (std::any_of(found.begin(), found.end(), [&](const CameraEntry &e) { return e.port == port; }))
            continue;
        CameraEntry entry;
        entry.port = port;
        entry.driverModel = startsWith(port, "ptpip:") ? "PTP/IP Camera" : "USB PTP Class Camera";
        if (identify(entry))
            found.push_back(entry);
    }
    return found;
}

} // namespace

std::vector<CameraEntry> listCameras(Protocol protocol)
{
    initialise();
    std::lock_guard lock(gScanMutex);
    const char *env = std::getenv("QZL_CAMERA_PORTS");
    const std::string ports = env ? env : "";
    if (!gScan.valid || Clock::now() - gScan.taken > std::chrono::seconds(2) || gScan.ports != ports) {
        gScan.entries = scanMachine();
        gScan.taken = Clock::now();
        gScan.ports = ports;
        gScan.valid = true;
    }
    std::vector<CameraEntry> out;
    for (const CameraEntry &e : gScan.entries)
        if (e.protocol == protocol)
            out.push_back(e);
    return out;
}

// --- Callbacks ---------------------------------------------------------------------------------------

Callback::Callback(void *function, uintptr_t context) : function_(function), context_(context) {}

Callback::~Callback() = default;

void Callback::invoke(const std::function<void(void *, uintptr_t)> &fn)
{
    {
        std::lock_guard lock(mutex_);
        if (!active_ || !function_)
            return;
        ++inflight_;
        runner_ = std::this_thread::get_id();
    }
    try {
        fn(function_, context_);
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    --inflight_;
}

void Callback::retire()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            active_ = false;
            // A callback that retires itself does not wait for itself.
            if (inflight_ == 0 || runner_ == std::this_thread::get_id())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// --- One camera ----------------------------------------------------------------------------------------

Camera::~Camera() = default;

namespace {

// A camera libgphoto2 talks to.
class LibCamera final : public Camera
{
public:
    explicit LibCamera(const CameraEntry &entry);
    ~LibCamera() override;

    void close() override;
    bool has(const std::string &widget) override;
    Status read(const std::string &widget, std::string &value) override;
    Status readNumber(const std::string &widget, double &value) override;
    Status choices(const std::string &widget, std::vector<std::string> &out) override;
    Status range(const std::string &widget, float &minimum, float &maximum, float &step) override;
    Status write(const std::string &widget, const std::string &value) override;
    Status writeNumber(const std::string &widget, double value) override;
    Status trigger() override;
    Status capture(std::string &folder, std::string &name) override;
    Status preview(std::vector<uint8_t> &jpeg) override;
    Status fileSize(const std::string &folder, const std::string &name, uint64_t &size) override;
    Status download(const std::string &folder, const std::string &name, bool thumbnail,
                    std::vector<uint8_t> &data, const std::function<void(int)> &progress) override;
    Status remove(const std::string &folder, const std::string &name) override;
    void setEventSink(std::function<void(const Event &)> sink) override;
    void post(Event event) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    void run();
    // Takes the events libgphoto2 holds for the camera and queues them for the event thread, which
    // passes them on before anything it reads itself. With the camera's lock held.
    void takeWaitingEvents();
    Status call(const std::function<int()> &fn);
    Status after(int result);
};

} // namespace

struct LibCamera::Impl
{
    ::Camera *camera = nullptr;
    GPContext *ctx = nullptr;
    std::mutex io; // held for every libgphoto2 call on this camera
    std::thread events;
    std::mutex eventMutex;
    std::condition_variable eventWake;
    std::deque<Event> posted;
    std::function<void(const Event &)> sink;
    bool stop = false;
    bool lostReported = false;
    bool eventsSupported = true;
    std::set<std::string> widgets;
    bool widgetsKnown = false;
    std::function<void(int)> progress; // of the download in progress
    float progressTarget = 0;
    // A network camera's connections (descriptor and peer), as libgphoto2 opened them.
    std::vector<std::pair<int, sockaddr_in>> links;
};

namespace {

// The process's connected IPv4 sockets and their peers.
std::map<int, sockaddr_in> ipv4Sockets()
{
    std::map<int, sockaddr_in> found;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    const int own = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (*end || end == e->d_name || fd == own)
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &len) == 0 && peer.sin_family == AF_INET)
            found[int(fd)] = peer;
    }
    ::closedir(dir);
    return found;
}

bool samePeer(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

unsigned progressStart(GPContext *, float target, const char *, void *data)
{
    static_cast<LibCamera::Impl *>(data)->progressTarget = target;
    return 1;
}

void progressUpdate(GPContext *, unsigned, float current, void *data)
{
    auto *impl = static_cast<LibCamera::Impl *>(data);
    if (impl->progress && impl->progressTarget > 0)
        impl->progress(std::clamp(int(current * 100 / impl->progressTarget), 0, 100));
}

void progressStop(GPContext *, unsigned, void *) {}

void collectNames(CameraWidget *widget, std::set<std::string> &names)
{
    const char *name = nullptr;
    if (gp_widget_get_name(widget, &name) >= GP_OK && name)
        names.insert(name);
    for (int i = 0, n = gp_widget_count_children(widget); i < n; ++i) {
        CameraWidget *child = nullptr;
        if (gp_widget_get_child(widget, i, &child) >= GP_OK)
            collectNames(child, names);
    }
}

} // namespace

LibCamera::LibCamera(const CameraEntry &entry) : Camera(entry), impl_(std::make_unique<Impl>()) {}

Status Camera::open(const CameraEntry &entry, std::shared_ptr<Camera> &out)
{
    initialise();
    SigPipeShield shield;
    std::shared_ptr<LibCamera> c(new LibCamera(entry));
    LibCamera::Impl &impl = *c->impl_;
    impl.ctx = newContext();
    gp_context_set_progress_funcs(impl.ctx, progressStart, progressUpdate, progressStop, &impl);
    tlNotes = CallNotes();
    int r = gp_camera_new(&impl.camera);
    if (r >= GP_OK) {
        std::lock_guard lock(gLibraryMutex);
        if (!loadLists(impl.ctx)) {
            r = GP_ERROR_LIBRARY;
        } else {
            CameraAbilities a{};
            int i = gp_abilities_list_lookup_model(gAbilities, entry.driverModel.c_str());
            if (i < GP_OK)
                r = i;
            else if ((r = gp_abilities_list_get_abilities(gAbilities, i, &a)) >= GP_OK)
                r = gp_camera_set_abilities(impl.camera, a);
            if (r >= GP_OK) {
                GPPortInfo info;
                i = gp_port_info_list_lookup_path(gPorts, entry.port.c_str());
                if (i < GP_OK)
                    r = i;
                else if ((r = gp_port_info_list_get_info(gPorts, i, &info)) >= GP_OK)
                    r = gp_camera_set_port_info(impl.camera, info);
            }
        }
    }
    if (r >= GP_OK) {
        std::lock_guard lock(gLibraryMutex);
        DescriptorZeroGuard guard;
        const bool network = isNetworkPort(entry.port);
        const auto before = network ? ipv4Sockets() : std::map<int, sockaddr_in>();
        r = gp_camera_init(impl.camera, impl.ctx);
        // The connections libgphoto2 opened to the camera: the ones that were not there before.
        if (network && r >= GP_OK)
            for (const auto &[fd, peer] : ipv4Sockets()) {
                const auto old = before.find(fd);
                if (old == before.end() || !samePeer(old->second, peer))
                    impl.links.emplace_back(fd, peer);
            }
    }
    if (r < GP_OK) {
        Status s = classify(r);
        // A camera that does not answer at all is not there.
        if (s.failure == Failure::Lost || s.failure == Failure::Timeout)
            s.failure = Failure::NotFound;
        if (impl.camera) {
            std::lock_guard lock(gLibraryMutex);
            DescriptorZeroGuard guard;
            gp_camera_unref(impl.camera);
            impl.camera = nullptr;
        }
        return s;
    }
    CameraText text;
    if (gp_camera_get_summary(impl.camera, &text, impl.ctx) >= GP_OK)
        c->summary_ = text.text;
    impl.events = std::thread([raw = c.get()] { raw->run(); });
    out = std::move(c);
    return {};
}

LibCamera::~LibCamera()
{
    LibCamera::close();
}

void LibCamera::close()
{
    SigPipeShield shield;
    {
        std::lock_guard lock(impl_->eventMutex);
        impl_->stop = true;
    }
    impl_->eventWake.notify_all();
    if (impl_->events.joinable()) {
        if (impl_->events.get_id() == std::this_thread::get_id())
            impl_->events.detach();
        else
            impl_->events.join();
    }
    std::lock_guard lock(impl_->io);
    if (impl_->camera) {
        std::lock_guard library(gLibraryMutex);
        DescriptorZeroGuard guard;
        // A network camera that was lost would make libgphoto2 wait out its timeout on every farewell
        // it sends: its connections are shut first (libgphoto2 still closes them), so that closing
        // takes no time. A descriptor reused meanwhile for anything else has another peer and is left.
        if (lost_) {
            const auto now = ipv4Sockets();
            for (const auto &[fd, peer] : impl_->links)
                if (const auto it = now.find(fd); it != now.end() && samePeer(it->second, peer))
                    ::shutdown(fd, SHUT_RDWR);
        }
        gp_camera_exit(impl_->camera, impl_->ctx);
        gp_camera_unref(impl_->camera);
        impl_->camera = nullptr;
    }
    if (impl_->ctx) {
        gp_context_unref(impl_->ctx);
        impl_->ctx = nullptr;
    }
}

Status LibCamera::after(int result)
{
    const Status s = classify(result, isNetworkPort(entry_.port));
    if (s.failure == Failure::Lost && !lost_.exchange(true))
        impl_->eventWake.notify_all();
    return s;
}

Status LibCamera::call(const std::function<int()> &fn)
{
    SigPipeShield shield;
    std::lock_guard lock(impl_->io);
    if (lost_ || !impl_->camera) {
        Status s;
        s.failure = Failure::Lost;
        return s;
    }
    tlNotes = CallNotes();
    return after(fn());
}

bool LibCamera::has(const std::string &widget)
{
    SigPipeShield shield;
    std::lock_guard lock(impl_->io);
    if (!impl_->widgetsKnown && impl_->camera && !lost_) {
        CameraWidget *root = nullptr;
        tlNotes = CallNotes();
        const int r = gp_camera_get_config(impl_->camera, &root, impl_->ctx);
        if (r >= GP_OK) {
            collectNames(root, impl_->widgets);
            gp_widget_free(root);
            impl_->widgetsKnown = true;
        } else {
            after(r);
        }
    }
    return impl_->widgets.count(widget) != 0;
}

Status LibCamera::read(const std::string &widget, std::string &value)
{
    return call([&] {
        CameraWidget *w = nullptr;
        int r = gp_camera_get_single_config(impl_->camera, widget.c_str(), &w, impl_->ctx);
        if (r < GP_OK)
            return r;
        CameraWidgetType type;
        gp_widget_get_type(w, &type);
        switch (type) {
        case GP_WIDGET_TEXT:
        case GP_WIDGET_MENU:
        case GP_WIDGET_RADIO: {
            const char *text = nullptr;
            r = gp_widget_get_value(w, &text);
            value = text ? text : "";
            break;
        }
        case GP_WIDGET_RANGE: {
            float f = 0;
            r = gp_widget_get_value(w, &f);
            value = std::to_string(f);
            break;
        }
        case GP_WIDGET_TOGGLE:
        case GP_WIDGET_DATE: {
            int i = 0;
            r = gp_widget_get_value(w, &i);
            value = std::to_string(i);
            break;
        }
        default: r = GP_ERROR_BAD_PARAMETERS; break;
        }
        gp_widget_free(w);
        return r;
    });
}

Status LibCamera::readNumber(const std::string &widget, double &value)
{
    return call([&] {
        CameraWidget *w = nullptr;
        int r = gp_camera_get_single_config(impl_->camera, widget.c_str(), &w, impl_->ctx);
        if (r < GP_OK)
            return r;
        CameraWidgetType type;
        gp_widget_get_type(w, &type);
        if (type == GP_WIDGET_RANGE) {
            float f = 0;
            r = gp_widget_get_value(w, &f);
            value = f;
        } else if (type == GP_WIDGET_TOGGLE || type == GP_WIDGET_DATE) {
            int i = 0;
            r = gp_widget_get_value(w, &i);
            value = i;
        } else {
            const char *text = nullptr;
            r = gp_widget_get_value(w, &text);
            value = text ? std::strtod(text, nullptr) : 0.0;
        }
        gp_widget_free(w);
        return r;
    });
}

Status LibCamera::choices(const std::string &widget, std::vector<std::string> &out)
{
    out.clear();
    return call([&] {
        CameraWidget *w = nullptr;
        const int r = gp_camera_get_single_config(impl_->camera, widget.c_str(), &w, impl_->ctx);
        if (r < GP_OK)
            return r;
        for (int i = 0, n = gp_widget_count_choices(w); i < n; ++i) {
            const char *choice = nullptr;
            if (gp_widget_get_choice(w, i, &choice) >= GP_OK && choice)
                out.emplace_back(choice);
        }
        gp_widget_free(w);
        return GP_OK;
    });
}

Status LibCamera::range(const std::string &widget, float &minimum, float &maximum, float &step)
{
    return call([&] {
        CameraWidget *w = nullptr;
        int r = gp_camera_get_single_config(impl_->camera, widget.c_str(), &w, impl_->ctx);
        if (r < GP_OK)
            return r;
        r = gp_widget_get_range(w, &minimum, &maximum, &step);
        gp_widget_free(w);
        return r;
    });
}

Status LibCamera::write(const std::string &widget, const std::string &value)
{
    return call([&] {
        CameraWidget *w = nullptr;
        int r = gp_camera_get_single_config(impl_->camera, widget.c_str(), &w, impl_->ctx);
        if (r < GP_OK)
            return r;
        CameraWidgetType type;
        gp_widget_get_type(w, &type);
        if (type == GP_WIDGET_TEXT || type == GP_WIDGET_MENU || type == GP_WIDGET_RADIO) {
            r = gp_widget_set_value(w, value.c_str());
        } else if (type == GP_WIDGET_RANGE) {
            const float f = std::strtof(value.c_str(), nullptr);
            r = gp_widget_set_value(w, &f);
        } else {
            const int i = std::atoi(value.c_str());
            r = gp_widget_set_value(w, &i);
        }
        if (r >= GP_OK)
            r = gp_camera_set_single_config(impl_->camera, widget.c_str(), w, impl_->ctx);
        gp_widget_free(w);
        return r;
    });
}

Status LibCamera::writeNumber(const std::string &widget, double value)
{
    // Entering or leaving a PowerShot body's release control changes the properties it offers.
    if (widget == "capture") {
        std::lock_guard lock(impl_->io);
        impl_->widgetsKnown = false;
        impl_->widgets.clear();
    }
    return call([&] {
        CameraWidget *w = nullptr;
        int r = gp_camera_get_single_config(impl_->camera, widget.c_str(), &w, impl_->ctx);
        if (r < GP_OK)
            return r;
        CameraWidgetType type;
        gp_widget_get_type(w, &type);
        if (type == GP_WIDGET_RANGE) {
            const float f = float(value);
            r = gp_widget_set_value(w, &f);
        } else if (type == GP_WIDGET_TOGGLE || type == GP_WIDGET_DATE) {
            const int i = int(value);
            r = gp_widget_set_value(w, &i);
        } else {
            std::ostringstream text;
            text << value;
            r = gp_widget_set_value(w, text.str().c_str());
        }
        if (r >= GP_OK)
            r = gp_camera_set_single_config(impl_->camera, widget.c_str(), w, impl_->ctx);
        gp_widget_free(w);
        return r;
    });
}

namespace {

// How often the camera is asked for events when it had none, and how long one ask may take.
constexpr auto kEventPoll = std::chrono::milliseconds(40);
constexpr int kEventWaitMs = 10;
// At most this many waiting events are taken ahead of a trigger or a download.
constexpr int kWaitingEventsLimit = 64;

bool parseEvent(const char *text, Event &event)
{
    unsigned code = 0, parameter = 0;
    if (std::sscanf(text, "PTP Property %x changed", &code) == 1) {
        event.kind = Event::PropertyChanged;
        event.code = code;
        return true;
    }
    if (std::sscanf(text, "PTP Event %x, Param1 %x", &code, &parameter) >= 1) {
        event.kind = Event::DeviceEvent;
        event.code = code;
        event.parameter = parameter;
        return true;
    }
    return false;
}

// What libgphoto2 reported, as an event of ours; false when it is none we pass on.
bool eventOf(CameraEventType type, const void *data, Event &e)
{
    switch (type) {
    case GP_EVENT_FILE_ADDED:
        if (const auto *path = static_cast<const CameraFilePath *>(data)) {
            e.kind = Event::FileAdded;
            e.folder = path->folder;
            e.name = path->name;
            return true;
        }
        return false;
    case GP_EVENT_UNKNOWN:
        return data && parseEvent(static_cast<const char *>(data), e);
    default:
        return false;
    }
}

} // namespace

void LibCamera::takeWaitingEvents()
{
    for (int left = kWaitingEventsLimit; impl_->eventsSupported && left > 0; --left) {
        CameraEventType type = GP_EVENT_TIMEOUT;
        void *data = nullptr;
        const int r = gp_camera_wait_for_event(impl_->camera, 0, &type, &data, impl_->ctx);
        Event e;
        const bool have = r >= GP_OK && eventOf(type, data, e);
        free(data);
        if (have)
            post(e);
        // A failure here is the caller's own to meet (a lost link) or none of its business.
        if (r < GP_OK || type == GP_EVENT_TIMEOUT)
            break;
    }
}

Status LibCamera::trigger()
{
    return call([&] {
        // Triggering an EOS body, libgphoto2 first throws away the events it has not handed out yet,
        // among them the picture that a release just before announced: they are taken first.
        takeWaitingEvents();
        return gp_camera_trigger_capture(impl_->camera, impl_->ctx);
    });
}

Status LibCamera::capture(std::string &folder, std::string &name)
{
    return call([&] {
        CameraFilePath path{};
        const int r = gp_camera_capture(impl_->camera, GP_CAPTURE_IMAGE, &path, impl_->ctx);
        if (r >= GP_OK) {
            folder = path.folder;
            name = path.name;
        }
        return r;
    });
}

Status LibCamera::preview(std::vector<uint8_t> &jpeg)
{
    return call([&] {
        CameraFile *file = nullptr;
        int r = gp_file_new(&file);
        if (r < GP_OK)
            return r;
        r = gp_camera_capture_preview(impl_->camera, file, impl_->ctx);
        if (r >= GP_OK) {
            const char *data = nullptr;
            unsigned long size = 0;
            r = gp_file_get_data_and_size(file, &data, &size);
            if (r >= GP_OK)
                jpeg.assign(reinterpret_cast<const uint8_t *>(data), reinterpret_cast<const uint8_t *>(data) + size);
        }
        gp_file_unref(file);
        return r;
    });
}

Status LibCamera::fileSize(const std::string &folder, const std::string &name, uint64_t &size)
{
    return call([&] {
        CameraFileInfo info{};
        const int r = gp_camera_file_get_info(impl_->camera, folder.c_str(), name.c_str(), &info, impl_->ctx);
        if (r >= GP_OK)
            size = (info.file.fields & GP_FILE_INFO_SIZE) ? info.file.size : 0;
        return r;
    });
}

Status LibCamera::download(const std::string &folder, const std::string &name, bool thumbnail,
                        std::vector<uint8_t> &data, const std::function<void(int)> &progress)
{
    const Status s = call([&] {
        CameraFile *file = nullptr;
        int r = gp_file_new(&file);
        if (r < GP_OK)
            return r;
        impl_->progress = progress;
        impl_->progressTarget = 0;
        if (progress)
            progress(0);
        // What the camera announced meanwhile (the next picture of quick releases) is taken before the
        // transfer, which holds the camera for seconds: a link lost during it loses no word of it.
        takeWaitingEvents();
        r = gp_camera_file_get(impl_->camera, folder.c_str(), name.c_str(),
                               thumbnail ? GP_FILE_TYPE_PREVIEW : GP_FILE_TYPE_NORMAL, file, impl_->ctx);
        impl_->progress = nullptr;
        if (r >= GP_OK) {
            const char *bytes = nullptr;
            unsigned long size = 0;
            r = gp_file_get_data_and_size(file, &bytes, &size);
            if (r >= GP_OK)
                data.assign(reinterpret_cast<const uint8_t *>(bytes),
                            reinterpret_cast<const uint8_t *>(bytes) + size);
            if (r >= GP_OK && size == 0)
                r = GP_ERROR_CORRUPTED_DATA;
        }
        gp_file_unref(file);
        return r;
    });
    if (s && progress)
        progress(100);
    return s;
}

Status LibCamera::remove(const std::string &folder, const std::string &name)
{
    return call([&] { return gp_camera_file_delete(impl_->camera, folder.c_str(), name.c_str(), impl_->ctx); });
}

void LibCamera::setEventSink(std::function<void(const Event &)> sink)
{
    std::lock_guard lock(impl_->eventMutex);
    impl_->sink = std::move(sink);
}

void LibCamera::post(Event event)
{
    {
        std::lock_guard lock(impl_->eventMutex);
        impl_->posted.push_back(std::move(event));
    }
    impl_->eventWake.notify_all();
}

void LibCamera::run()
{
    Impl &impl = *impl_;
    // This thread only ever talks to the camera: SIGPIPE stays held back on it for good.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    auto deliver = [&](const Event &e) {
        std::function<void(const Event &)> sink;
        {
            std::lock_guard lock(impl.eventMutex);
            sink = impl.sink;
        }
        if (sink)
            sink(e);
    };
    for (;;) {
        std::deque<Event> work;
        bool reportLost = false;
        {
            std::unique_lock lock(impl.eventMutex);
            if (impl.stop)
                return;
            work.swap(impl.posted);
            if (lost_ && !impl.lostReported) {
                impl.lostReported = true;
                reportLost = true;
            }
        }
        for (const Event &e : work)
            deliver(e);
        if (reportLost) {
            Event e;
            e.kind = Event::Lost;
            deliver(e);
        }
        if (lost_ || !impl.eventsSupported) {
            std::unique_lock lock(impl.eventMutex);
            impl.eventWake.wait_for(lock, std::chrono::seconds(1), [&] {
                return impl.stop || !impl.posted.empty() || (lost_ && !impl.lostReported);
            });
            continue;
        }
        CameraEventType type = GP_EVENT_TIMEOUT;
        void *data = nullptr;
        Status s;
        {
            std::lock_guard lock(impl.io);
            if (lost_ || !impl.camera)
                continue;
            {
                // Events taken while a call held the camera (trigger) go before any read after them.
                std::lock_guard posted(impl.eventMutex);
                if (!impl.posted.empty())
                    continue;
            }
            tlNotes = CallNotes();
            s = after(gp_camera_wait_for_event(impl.camera, kEventWaitMs, &type, &data, impl.ctx));
        }
        if (!s) {
            free(data);
            if (s.failure == Failure::NotSupported)
                impl.eventsSupported = false;
            if (s.failure != Failure::Lost) {
                std::unique_lock lock(impl.eventMutex);
                impl.eventWake.wait_for(lock, std::chrono::milliseconds(200),
                                        [&] { return impl.stop || !impl.posted.empty(); });
            }
            continue;
        }
        Event e;
        const bool have = eventOf(type, data, e);
        free(data);
        if (have)
            deliver(e);
        if (type == GP_EVENT_TIMEOUT) {
            std::unique_lock lock(impl.eventMutex);
            impl.eventWake.wait_for(lock, kEventPoll, [&] {
                return impl.stop || !impl.posted.empty() || (lost_ && !impl.lostReported);
            });
        }
    }
}

} // namespace qzl::sdk::gphoto
