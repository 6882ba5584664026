#include "platform/sdk/sim/SimCore.h"

#include "platform/sdk/SimCam.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qzl::sdk::sim {

namespace {

// Registrations whose callbacks are running on this thread, innermost last; retire counts them so
// that a callback retiring its own registration does not wait on itself.
thread_local std::vector<const Registration *> tlRunning;

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Base 0: "0x10" gives 16, "010" gives 8, "12" gives 12, and text that does not parse gives 0.
long number(const std::string &s)
{
    return std::strtol(trim(s).c_str(), nullptr, 0);
}

// Empty pieces are dropped: "a,,b" gives {"a", "b"}.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        part = trim(part);
        if (!part.empty())
            out.push_back(part);
    }
    return out;
}

// "0x9008, 0x900B" gives {0x9008, 0x900B}.
std::vector<int> codes(const std::string &s)
{
    std::vector<int> out;
    for (const auto &p : split(s, ','))
        out.push_back(int(number(p)));
    return out;
}

// The default camera's codes (the older-PowerShot library's codes).
void setDefaults(CameraConfig &c)
{
    // Applied to every camera first; load() then replaces these maps wholesale for PR and EDS
    // cameras.
    c.accepted = {
        {"quality", {0x01, 0x02, 0x03, 0x05}},
        {"size", {0x00, 0x01, 0x02}},
        {"mode", {0x00, 0x01, 0x02, 0x03, 0x04}},
        {"av", {0x20, 0x23, 0x25, 0x28, 0x30, 0x38}},
        {"tv", {0x38, 0x48, 0x50, 0x58, 0x60, 0x68, 0x70}},
        {"expcomp", {0x08, 0x0B, 0x0D, 0x10, 0x13, 0x15, 0x18, 0x1B, 0x1D, 0x20, 0x23, 0x25, 0x28}},
        {"wb", {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0E}},
        {"afdist", {0x01, 0x09}},
        {"flash", {0x00, 0x01, 0x02, 0x03}},
        {"flashcomp", {0x10, 0x18, 0x20}},
        {"metering", {0x00, 0x01, 0x03}},
        {"iso", {0x00, 0x48, 0x50, 0x58, 0x60}},
        {"contrast", {0xFF, 0x00, 0x01}},
        {"colorgain", {0xFF, 0x00, 0x01}},
        {"sharpness", {0xFF, 0x00, 0x01}},
        {"photoeffect", {0x00, 0x01, 0x02, 0x03, 0x04}},
        {"beep", {0x00, 0x01}},
    };
    c.values = {{"quality", 0x03},  {"size", 0x00},      {"mode", 0x01},      {"av", 0x28},
                {"tv", 0x60},       {"expcomp", 0x18},   {"wb", 0x00},        {"afdist", 0x01},
                {"flash", 0x01},    {"flashcomp", 0x18}, {"metering", 0x03},  {"iso", 0x00},
                {"contrast", 0x00}, {"colorgain", 0x00}, {"sharpness", 0x00}, {"photoeffect", 0x00},
                {"beep", 0x01},     {"kelvin", 5200},    {"zoom", 0}};
}

// The PowerShot SDK's codes (scenario names of its properties).
void setPRDefaults(CameraConfig &c)
{
    // Assignment replaces the maps set by setDefaults, so names found only in the older defaults,
    // such as kelvin, are gone for PR cameras.
    c.accepted = {
        {"quality", {0x01, 0x02, 0x03, 0x05}},
        {"format", {0x01, 0x02}},
        {"size", {0x00, 0x01, 0x02, 0x03}},
        {"mode", {0x00, 0x01, 0x02, 0x03, 0x04}},
        {"drive", {0x00, 0x01, 0x02}},
        {"selftimer", {0x64, 0x14}},
        {"av", {0x20, 0x23, 0x25, 0x28}},
        {"tv", {0x48, 0x50, 0x58, 0x60}},
        {"expcomp", {0x10, 0x13, 0x18, 0x1D, 0x20}},
        {"wb", {0x00, 0x01, 0x02, 0x0E}},
        {"afdist", {0x00, 0x01}},
        {"focuspoint", {0x1000, 0x1001}},
        {"assistlight", {0x00, 0x01}},
        {"flash", {0x00, 0x01, 0x02}},
        {"flashcomp", {0x10, 0x18, 0x20}},
        {"metering", {0x00, 0x01, 0x03}},
        {"iso", {0x00, 0x48, 0x50, 0x58}},
        {"contrast", {0xFF, 0x00, 0x01}},
        {"colorgain", {0xFF, 0x00, 0x01}},
        {"sharpness", {0xFF, 0x00, 0x01}},
        {"photoeffect", {0x00, 0x01, 0x02}},
        {"beep", {0x00, 0x01}},
    };
    c.values = {{"quality", 0x03},  {"format", 0x01},    {"size", 0x00},      {"mode", 0x01},
                {"drive", 0x00},    {"selftimer", 0x64}, {"av", 0x28},        {"tv", 0x60},
                {"expcomp", 0x18},  {"wb", 0x00},        {"afdist", 0x00},    {"focuspoint", 0x1000},
                {"assistlight", 0}, {"flash", 0x01},     {"flashcomp", 0x18}, {"metering", 0x03},
                {"iso", 0x00},      {"contrast", 0x00},  {"colorgain", 0x00}, {"sharpness", 0x00},
                {"photoeffect", 0}, {"beep", 0x01},      {"zoom", 0},         {"digitalzoom", 0xFF},
                {"output", 1},      {"transfermode", 2}};
}

// The EDSDK's codes; quality holds packed codes (new coding: large fine JPEG, RAW, RAW + large fine).
void setEDSDefaults(CameraConfig &c)
{
    c.accepted = {
        {"quality", {0x00130F0F, 0x00640F0F, 0x00640013}},
        {"wb", {0, 1, 2, 3, 4, 5, 6, 9}},
        {"colorspace", {1, 2}},
        {"photoeffect", {0}},
        {"mode", {0, 1, 2, 3}},
        {"drive", {0, 1, 0x10}},
        {"iso", {0x48, 0x50, 0x58}},
        {"metering", {1, 3, 5}},
        {"afmode", {0, 1, 2}},
        {"av", {0x20, 0x28, 0x30}},
        {"tv", {0x58, 0x60, 0x68}},
        {"expcomp", {0xF8, 0x00, 0x08}},
    };
    c.values = {
        {"quality", 0x00130F0F}, {"wb", 0},          {"kelvin", 5200}, {"wbshiftab", 0}, {"wbshiftgm", 0},
        {"colorspace", 1},       {"photoeffect", 0}, {"mode", 0},      {"drive", 0},     {"iso", 0x48},
        {"metering", 3},         {"afmode", 0},      {"av", 0x28},     {"tv", 0x60},     {"expcomp", 0},
        {"evfout", 1},           {"evfmode", 0},     {"saveto", 1}};
    // Only EDS cameras get this battery level; the scenario key batterylevel still overrides it
    // afterwards.
    c.batteryLevel = 80;
}

// "F returns C on call N", "F returns C from call N", "F returns C always".
bool parseFault(const std::string &text, Fault &fault)
{
    // Example: "F returns 0x7 on call 2" gives function F, code 7, mode on-call, call 2. Codes
    // parse in base 0, and "always" ignores any words after it.
    std::stringstream in(text);
    std::string fn, returns, code, mode, word, n;
    in >> fn >> returns >> code >> mode;
    if (fn.empty() || lower(returns) != "returns" || code.empty())
        return false;
    fault.function = fn;
    fault.code = uint32_t(std::strtoul(code.c_str(), nullptr, 0));
    mode = lower(mode);
    if (mode == "always") {
        fault.mode = SimCamFaultAlways;
        fault.call = 1;
        return true;
    }
    in >> word >> n;
    fault.mode = mode == "from" ? SimCamFaultFromCall : SimCamFaultOnCall;
    fault.call = int(number(n));
    // Any mode other than on or from, or a missing "call", returns false; load() then discards the
    // half-filled fault.
    return (mode == "on" || mode == "from") && lower(word) == "call";
}

// "after T raise E with D" for a camera event, "after T raise release E with D" for a release event.
bool parseEvent(const std::string &text, ScriptedEvent &event)
{
    // Example: "after 500 raise release 0x10 with 3" gives afterMs 500, channel 1, code 0x10, data
    // 3. Without "with", data keeps its default.
    std::stringstream in(text);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    if (w.size() < 4 || lower(w[0]) != "after" || lower(w[2]) != "raise")
        return false;
    event.afterMs = int(number(w[1]));
    std::size_t i = 3;
    if (lower(w[i]) == "release") {
        event.channel = 1;
        ++i;
    }
    if (i >= w.size())
        return false;
    event.code = uint32_t(std::strtoul(w[i].c_str(), nullptr, 0));
    if (i + 2 < w.size() && lower(w[i + 1]) == "with")
        event.data = uint32_t(std::strtoul(w[i + 2].c_str(), nullptr, 0));
    return true;
}

} // namespace

bool Camera::listedBy(const std::string &sdk) const
{
    // config.sdk is a comma list compared without case, so "PR, EDS" lists the camera for both
    // libraries.
    for (const auto &s : split(config.sdk, ','))
        if (lower(s) == lower(sdk))
            return true;
    return false;
}

bool Camera::accepts(const std::string &name, int code) const
{
    const auto it = config.accepted.find(name);
    return it != config.accepted.end() &&
           std::find(it->second.begin(), it->second.end(), code) != it->second.end();
}

double Camera::focalLength() const
{
    // Linear between focalMin and focalMax, with zoom clamped to zoomMax2. Example: 6 to 18 with
    // zoomMax2 4 and zoom 2 gives 6 + 12 × 2 / 4 = 12. A zoomMax2 of 0 uses a divisor of 1.
    const double max = config.zoomMax2 ? double(config.zoomMax2) : 1.0;
    return config.focalMin + (config.focalMax - config.focalMin) * std::min(double(zoom), max) / max;
}

Core &Core::instance()
{
    static Core *core = new Core; // never destroyed: workers may still run at exit
    return *core;
}

Core::Core()
{
    reset(nullptr);
}

bool Core::reset(const char *scenarioFile)
{
    std::lock_guard lock(mutex);
    // Refused while any session is open; SimCam_Reset then answers -1.
    if (openSessions_ > 0)
        return false;
    cameras_.clear();
    // Bumping the generation invalidates every handle the libraries made before the reset.
    ++generation;
    faults_.clear();
    calls_.clear();
    journal_.clear();
    std::string file = scenarioFile ? scenarioFile : "";
    // An explicit file wins; otherwise QZL_CAMERA_SCENARIO is used; with neither, one default
    // camera is made.
    if (file.empty()) {
        if (const char *env = std::getenv("QZL_CAMERA_SCENARIO"))
            file = env;
    }
    if (!file.empty()) {
        // A file that cannot be opened yields no cameras at all, and reset still reports success.
        load(file);
        return true;
    }
    auto cam = std::make_unique<Camera>();
    setDefaults(cam->config);
    cam->values = cam->config.values;
    cam->owner = cam->config.owner;
    cameras_.push_back(std::move(cam));
    return true;
}

void Core::load(const std::string &file)
{
    std::ifstream in(file);
    std::string line, section;
    Camera *cam = nullptr;
    // Per camera, the keys that override the defaults of its library, applied after them.
    std::map<Camera *, std::vector<std::pair<std::string, std::string>>> overrides;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            cam = nullptr;
            // A prefix test: "[Camera 2]" becomes "camera 2" and starts a camera. Any other
            // section name only stops keys from reaching the previous camera.
            if (section.rfind("camera", 0) == 0) {
                auto c = std::make_unique<Camera>();
                c->index = int(cameras_.size());
                setDefaults(c->config);
                cam = c.get();
                cameras_.push_back(std::move(c));
            }
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "faults") {
            Fault f;
            if (parseFault(value, f))
                faults_.push_back(f);
            continue;
        }
        // Outside a camera section, keys other than faults are ignored.
        if (!cam)
            continue;
        CameraConfig &c = cam->config;
        if (key == "sdk")
            c.sdk = value;
        else if (key == "model")
            c.model = value;
        else if (key == "owner")
            c.owner = value;
        else if (key == "batterysource")
            c.batterySource = uint32_t(number(value));
        else if (key == "body")
            c.bodyId = uint32_t(number(value));
        else if (key == "faculty")
            c.faculty = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "zoommax1")
            c.zoomMax1 = uint32_t(number(value));
        else if (key == "zoommax2")
            c.zoomMax2 = uint32_t(number(value));
        else if (key == "focalmin")
            c.focalMin = std::strtod(value.c_str(), nullptr);
        else if (key == "focalmax")
            c.focalMax = std::strtod(value.c_str(), nullptr);
        else if (key == "frameinterval")
            c.frameIntervalMs = int(number(value));
        else if (key == "framewidth")
            c.frameWidth = int(number(value));
        else if (key == "frameheight")
            c.frameHeight = int(number(value));
        else if (key == "picturewidth")
            c.pictureWidth = int(number(value));
        else if (key == "pictureheight")
            c.pictureHeight = int(number(value));
        else if (key == "keepalive")
            c.keepAliveMs = int(number(value));
        else if (key == "brokenframes")
            c.brokenFramesFrom = int(number(value));
        else if (key == "failenums")
            c.failingEnums = split(lower(value), ',');
        else if (key.rfind("accept.", 0) == 0 || key.rfind("value.", 0) == 0 || key == "batterylevel")
            overrides[cam].emplace_back(key, value);
        else if (key == "operations") {
            c.operations = codes(value);
            c.operationsSet = true;
        } else if (key == "properties") {
            c.properties = codes(value);
            c.propertiesSet = true;
        } else if (key == "truncate.deviceinfo")
            c.truncateDeviceInfo = uint32_t(number(value));
        else if (key == "truncate.propdesc")
            c.truncatePropDesc = uint32_t(number(value));
        else if (key == "subtype")
            c.subtype = uint32_t(number(value));
        else if (key == "ignore.quality")
            c.ignoredQualities = codes(value);
        else if (key.rfind("event", 0) == 0) {
            ScriptedEvent e;
            if (parseEvent(value, e))
                c.script.push_back(e);
        }
    }
    // Each camera first gets its library's defaults, then its overrides: accept.iso=0x48,0x50 sets
    // accepted["iso"], and value.iso=0x50 sets values["iso"]. The substr calls strip the 7- and
    // 6-character prefixes.
    for (auto &c : cameras_) {
        if (c->listedBy("PR"))
            setPRDefaults(c->config);
        else if (c->listedBy("EDS"))
            setEDSDefaults(c->config);
        for (const auto &[key, value] : overrides[c.get()]) {
            if (key == "batterylevel")
                c->config.batteryLevel = uint32_t(number(value));
            else if (key.rfind("accept.", 0) == 0)
                c->config.accepted[key.substr(7)] = codes(value);
            else
                c->config.values[key.substr(6)] = int(number(value));
        }
        // run() walks the script in order through nextScripted, so it must be sorted by time;
        // stable sorting keeps file order for equal times.
        std::stable_sort(
            c->config.script.begin(), c->config.script.end(),
            [](const ScriptedEvent &a, const ScriptedEvent &b) { return a.afterMs < b.afterMs; });
        // The live state starts as a copy, and config keeps the defaults.
        c->values = c->config.values;
        c->owner = c->config.owner;
    }
}

std::vector<Camera *> Core::cameras(const std::string &sdk)
{
    std::lock_guard lock(mutex);
    std::vector<Camera *> out;
    for (auto &c : cameras_)
        if (c->listedBy(sdk))
            out.push_back(c.get());
    return out;
}

Camera *Core::camera(int index)
{
    std::lock_guard lock(mutex);
    return index >= 0 && index < int(cameras_.size()) ? cameras_[index].get() : nullptr;
}

int Core::cameraCount()
{
    std::lock_guard lock(mutex);
    return int(cameras_.size());
}

uint32_t Core::enter(const std::string &function, const std::string &arguments)
{
    std::lock_guard lock(mutex);
    if (keepJournal_)
        journal_.push_back(arguments.empty() ? function : function + " " + arguments);
    // Every call bumps its counter, faulted or not. The first matching fault wins: "on call 2"
    // fails only the second call, "from call 2" fails the second and every later one.
    const int n = ++calls_[function];
    for (const Fault &f : faults_) {
        if (f.function != function)
            continue;
        if (f.mode == SimCamFaultAlways || (f.mode == SimCamFaultOnCall && n == f.call) ||
            (f.mode == SimCamFaultFromCall && n >= f.call))
            return f.code;
    }
    return 0;
}

void Core::setFault(const Fault &fault)
{
    std::lock_guard lock(mutex);
    faults_.push_back(fault);
    // Resetting the counter makes call numbers count from the moment the fault is set.
    calls_[fault.function] = 0;
}

void Core::clearFaults()
{
    std::lock_guard lock(mutex);
    faults_.clear();
}

void Core::keepJournal(bool keep)
{
    std::lock_guard lock(mutex);
    keepJournal_ = keep;
    if (!keep)
        journal_.clear();
}

std::string Core::journal()
{
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto &l : journal_)
        out += l + "\n";
    return out;
}

void Core::clearJournal()
{
    std::lock_guard lock(mutex);
    journal_.clear();
}

RegistrationPtr Core::makeRegistration(void *function, uintptr_t context)
{
    auto r = std::make_shared<Registration>();
    r->function = function;
    r->context = context;
    return r;
}

void Core::retire(const RegistrationPtr &registration)
{
    if (!registration)
        return;
    std::unique_lock lock(mutex);
    // Marking the registration inactive stops invoke from starting new calls. The wait then ends
    // once only this thread's own running calls remain: from inside its own callback, self and
    // inflight are both 1, so it returns at once.
    registration->active = false;
    const int self = int(std::count(tlRunning.begin(), tlRunning.end(), registration.get()));
    changed.wait(lock, [&] { return registration->inflight <= self; });
}

void Core::invoke(const RegistrationPtr &registration, const std::function<void(void *, uintptr_t)> &fn)
{
    if (!registration)
        return;
    {
        std::lock_guard lock(mutex);
        if (!registration->active)
            return;
        // Counted under the lock before the call, so retire cannot miss a call that is about to
        // run.
        ++registration->inflight;
    }
    tlRunning.push_back(registration.get());
    // Exceptions are swallowed so the count and tlRunning stay balanced.
    try {
        fn(registration->function, registration->context);
    } catch (...) {
    }
    tlRunning.pop_back();
    {
        std::lock_guard lock(mutex);
        --registration->inflight;
    }
    // Wakes any retire waiting for the count to drop.
    changed.notify_all();
}

Session *Core::open(Camera *camera)
{
    auto *s = new Session;
    s->camera = camera;
    {
        std::lock_guard lock(mutex);
        // The session is registered and counted before its thread starts; the worker reads these
        // fields under the same mutex.
        s->opened = Clock::now();
        s->nextFrame = s->opened;
        s->nextKeepAlive = s->opened + std::chrono::milliseconds(camera->config.keepAliveMs);
        camera->session = s;
        ++openSessions_;
    }
    try {
        s->worker = std::thread([this, s] { run(s); });
    } catch (...) {
        // No thread to be had: the camera is not left held by a session that never runs, so that the
        // next open finds it free.
        {
            std::lock_guard lock(mutex);
            camera->session = nullptr;
            --openSessions_;
        }
        delete s;
        throw;
    }
    return s;
}

void Core::close(Session *session)
{
    RegistrationPtr regs[3];
    {
        std::lock_guard lock(mutex);
        // The camera is freed and the session count dropped at once, so a new connect or a reset
        // need not wait for the worker to end.
        session->stop = true;
        regs[0] = session->events;
        regs[1] = session->releases;
        regs[2] = session->frames;
        if (session->camera)
            session->camera->session = nullptr;
        --openSessions_;
    }
    changed.notify_all();
    // Retiring waits for running callbacks, which must not hold the mutex.
    for (auto &r : regs)
        retire(r);
    // Joining from the worker's own thread cannot complete, so that case detaches instead.
    if (std::this_thread::get_id() == session->workerId) {
        // Closed from inside one of its own callbacks: the worker ends by itself and frees the session.
        {
            std::lock_guard lock(mutex);
            session->detached = true;
        }
        session->worker.detach();
        return;
    }
    session->worker.join();
    delete session;
}

void Core::post(Session *session, PendingEvent event)
{
    {
        std::lock_guard lock(mutex);
        session->pending.push_back(std::move(event));
    }
    changed.notify_all();
}

std::vector<uint8_t> Core::frame(const CameraConfig &config, int number, int zoom)
{
    std::vector<uint8_t> data = jpeg(config.frameWidth, config.frameHeight, number, zoom, -1, config.model);
    // Example: with brokenframes=5, frames 1 to 4 are whole and frame 5 onward is cut to at most
    // 16 bytes.
    if (config.brokenFramesFrom > 0 && number >= config.brokenFramesFrom)
        data.resize(std::min<std::size_t>(data.size(), 16));
    return data;
}

void Core::wake()
{
    changed.notify_all();
}

void Core::run(Session *s)
{
    // The mutex is held except while delivering, which runs unlocked so callbacks can call back
    // into the libraries, which take it.
    std::unique_lock lock(mutex);
    s->workerId = std::this_thread::get_id();
    while (!s->stop) {
        const auto now = Clock::now();
        const CameraConfig &cfg = s->camera->config;
        // With nothing scheduled, the worker still wakes at least once an hour.
        auto next = now + std::chrono::hours(1);
        // A camera whose cable is pulled sends no more frames.
        const bool framesOn =
            s->frames && s->frames->active && cfg.frameIntervalMs > 0 && !s->camera->unplugged;
        if (framesOn)
            next = std::min(next, s->nextFrame);
        if (s->events && cfg.keepAliveMs > 0)
            next = std::min(next, s->nextKeepAlive);
        // A scripted event waits for someone to listen on its channel.
        auto listened = [s](const ScriptedEvent &e) {
            return bool(e.channel == 0 ? s->events : s->releases);
        };
        if (s->nextScripted < cfg.script.size() && listened(cfg.script[s->nextScripted]))
            next = std::min(next, s->opened + std::chrono::milliseconds(cfg.script[s->nextScripted].afterMs));
        // Spurious and early wakeups just loop and recompute the deadlines.
        if (s->pending.empty() && next > now) {
            changed.wait_until(lock, next);
            continue;
        }
        std::deque<PendingEvent> work;
        bool frameDue = false;
        if (framesOn && s->nextFrame <= now) {
            frameDue = true;
            s->nextFrame = now + std::chrono::milliseconds(cfg.frameIntervalMs);
        }
        if (s->events && cfg.keepAliveMs > 0 && s->nextKeepAlive <= now) {
            // The keep-alive is rescheduled while the camera is unplugged but not sent.
            s->nextKeepAlive = now + std::chrono::milliseconds(cfg.keepAliveMs);
            if (!s->camera->unplugged)
                work.push_back(PendingEvent{0, 5, 0, {}});
        }
        while (s->nextScripted < cfg.script.size() && listened(cfg.script[s->nextScripted]) &&
               s->opened + std::chrono::milliseconds(cfg.script[s->nextScripted].afterMs) <= now) {
            const ScriptedEvent &e = cfg.script[s->nextScripted++];
            work.push_back(PendingEvent{e.channel, e.code, e.data, {}});
        }
        while (!s->pending.empty()) {
            work.push_back(std::move(s->pending.front()));
            s->pending.pop_front();
        }
        const int zoom = int(s->camera->zoom);
        const int number = ++s->frameCount;
        // The config is copied only when a frame is due, because frame() runs after the unlock and
        // must not read the shared config.
        const CameraConfig frameConfig = frameDue ? cfg : CameraConfig();
        // Registrations and hooks are copied under the lock, so a concurrent clear or close cannot
        // change them mid-delivery; retired ones are skipped by invoke.
        const RegistrationPtr frames = s->frames, events = s->events, releases = s->releases;
        auto deliverEvent = s->deliverEvent;
        auto deliverFrame = s->deliverFrame;
        lock.unlock();
        for (const auto &e : work) {
            if (deliverEvent)
                deliverEvent(e.channel == 0 ? events : releases, e);
        }
        if (frameDue && deliverFrame && frames)
            deliverFrame(frames, frame(frameConfig, number, zoom));
        lock.lock();
    }
    // Read under the lock: close sets detached when it runs on this worker, and the worker then
    // frees the session itself.
    const bool detached = s->detached;
    lock.unlock();
    if (detached)
        delete s;
}

} // namespace qzl::sdk::sim

// --- The control interface ---------------------------------------------------------------------------
using qzl::sdk::sim::Camera;
using qzl::sdk::sim::Core;
using qzl::sdk::sim::PendingEvent;

extern "C" {

QZL_SIM_API int SimCam_Reset(const char *scenarioFile)
{
    return Core::instance().reset(scenarioFile) ? 0 : -1;
}

QZL_SIM_API int SimCam_CameraCount(void)
{
    return Core::instance().cameraCount();
}

QZL_SIM_API int SimCam_PressButton(int camera)
{
    // A press without an open session is dropped and still answers 0.
    Core &core = Core::instance();
    Camera *c = core.camera(camera);
    if (!c)
        return -1;
    std::lock_guard lock(core.mutex);
    if (c->session) {
        c->session->pending.push_back(PendingEvent{1, 30, 0, {}});
        core.changed.notify_all();
    }
    return 0;
}

QZL_SIM_API int SimCam_ChangeSetting(int camera, const char *name, int code)
{
    Core &core = Core::instance();
    Camera *c = core.camera(camera);
    if (!c || !name)
        return -1;
    std::lock_guard lock(core.mutex);
    // Any name is stored; zoom also moves the zoom field. Channel 1, code 27 is the PR library's
    // setting-changed event.
    c->values[name] = code;
    if (std::strcmp(name, "zoom") == 0)
        c->zoom = uint32_t(code);
    if (c->session) {
        c->session->pending.push_back(PendingEvent{1, 27, 0, {}});
        core.changed.notify_all();
    }
    return 0;
}

// Answers -1 both for an unknown camera and for a name never set, so a stored -1 cannot be told
// apart from these.
QZL_SIM_API int SimCam_GetSetting(int camera, const char *name)
{
    Core &core = Core::instance();
    Camera *c = core.camera(camera);
    if (!c || !name)
        return -1;
    std::lock_guard lock(core.mutex);
    if (std::strcmp(name, "zoom") == 0)
        return int(c->zoom);
    if (std::strcmp(name, "clock") == 0)
        return int(c->clock);
    if (std::strcmp(name, "focuslock") == 0)
        return c->focusLocked ? 1 : 0;
    const auto it = c->values.find(name);
    return it == c->values.end() ? -1 : it->second;
}

QZL_SIM_API int SimCam_RaiseEvent(int camera, int channel, uint32_t code, uint32_t data)
{
    Core &core = Core::instance();
    Camera *c = core.camera(camera);
    if (!c)
        return -1;
    std::lock_guard lock(core.mutex);
    // Unlike the button and setting calls, raising an event without a session is an error.
    if (!c->session)
        return -1;
    c->session->pending.push_back(PendingEvent{channel, code, data, {}});
    core.changed.notify_all();
    return 0;
}

QZL_SIM_API int SimCam_Unplug(int camera)
{
    Core &core = Core::instance();
    Camera *c = core.camera(camera);
    if (!c)
        return -1;
    std::lock_guard lock(core.mutex);
    // The flag stays set until a reset; connects and calls on this camera then fail, and it leaves
    // the device list.
    c->unplugged = true;
    if (c->session) {
        c->session->pending.push_back(PendingEvent{0, 13, 0, {}});
        core.changed.notify_all();
    }
    return 0;
}

QZL_SIM_API int SimCam_SetFault(const char *function, uint32_t code, int mode, int call)
{
    if (!function)
        return -1;
    Core::instance().setFault({function, code, mode, call});
    return 0;
}

QZL_SIM_API void SimCam_ClearFaults(void)
{
    Core::instance().clearFaults();
}

QZL_SIM_API size_t SimCam_Journal(char *buffer, size_t size)
{
    const std::string j = Core::instance().journal();
    if (buffer && size > 0) {
        // Returns the size needed with the NUL and copies what fits. A 10-character journal into
        // size 5 copies 4 characters plus the NUL and returns 11; a null buffer only asks for the
        // size.
        const size_t n = std::min(size - 1, j.size());
        std::memcpy(buffer, j.data(), n);
        buffer[n] = 0;
    }
    return j.size() + 1;
}

QZL_SIM_API void SimCam_ClearJournal(void)
{
    Core::instance().clearJournal();
}

QZL_SIM_API void SimCam_KeepJournal(int keep)
{
    Core::instance().keepJournal(keep != 0);
}

QZL_SIM_API int SimCam_PendingItems(int camera)
{
    Core &core = Core::instance();
    Camera *c = core.camera(camera);
    if (!c)
        return -1;
    std::lock_guard lock(core.mutex);
    // Released pictures not yet transferred in full.
    return int(c->released.size());
}

QZL_SIM_API int SimCam_LiveObjects(void)
{
    return Core::instance().liveObjects.load();
}

} // extern "C"
