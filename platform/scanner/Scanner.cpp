/*
 * Drives scanners through SANE: the library is started once per process, devices are listed under
 * a lock, and a ScanSession opens one device by its shown text or its device name. On an open
 * session, preset sets colour, depth and resolution, options and setOption read and write the
 * device's settable options, and scan reads every frame and turns it into an RGB32 QImage carrying
 * the resolution. cancel may come from another thread while scan runs; an atomic flag and a mutex
 * around sane_cancel coordinate the two. acquireHeadless chains open, preset, options and scan,
 * stopping at the first failure.
 */
#include "platform/scanner/Scanner.h"

#include <QMutex>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <sane/sane.h>
#include <sane/saneopts.h>

namespace qzl::scanner {
namespace {

// Bounds checked against the device's parameters and the bytes read, so a backend that reports
// huge or unbounded sizes fails the scan rather than growing a buffer or image without limit.
constexpr qint64 kMaxSide = 32767;
// 3 × 256 × 1024 × 1024 = 805,306,368 bytes, checked after each read against the buffer of the
// current frame.
constexpr qint64 kMaxBytes = 3LL * 256 * 1024 * 1024;  // 256 megapixels of RGB

// std::call_once makes a first call from the start-up worker and one from the interface thread run
// sane_init only once; the reported version is not used and no authorisation callback is given.
void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SANE_Int version = 0;
        sane_init(&version, nullptr);
        // No sane_exit() at process exit: some backends (genesys) crash in their exit handler once
        // other libraries are torn down, and the system releases the devices with the process.
    });
}

QString statusText(SANE_Status s)
{
    return QString::fromLocal8Bit(sane_strstatus(s));
}

// display is "vendor model (name)" for the user; name is the backend's device name that sane_open
// takes. ScanSession matches a source against either.
struct Device
{
    QString display;
    QByteArray name;
};

// Strings are copied out while the lock is held, since the next sane_get_devices call may free the
// list; failure or a null list gives an empty result. SANE_FALSE asks for remote devices as well
// as local ones.
std::vector<Device> devices()
{
    initialise();
    // The list lives in the back ends until the next call: one caller at a time (the start-up lists
    // the scanners on a worker thread).
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const SANE_Device **list = nullptr;
    std::vector<Device> out;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return out;
    for (int i = 0; list[i]; ++i) {
        const SANE_Device *d = list[i];
        out.push_back({QStringLiteral("%1 %2 (%3)")
                           .arg(QString::fromLocal8Bit(d->vendor), QString::fromLocal8Bit(d->model),
                                QString::fromLocal8Bit(d->name)),
                       QByteArray(d->name)});
    }
    return out;
}

}  // namespace

// The last argument 0 leaves any value already in the environment untouched.
void keepBackEndsFromAborting()
{
    ::setenv("DBUS_FATAL_WARNINGS", "0", 0);
}

// Each call lists the devices again, in the backends' order.
QStringList sources()
{
    QStringList out;
    for (const Device &d : devices())
        out << d.display;
    return out;
}

// handle stays null when opening failed, and error then holds the reason; cancelled is written by
// cancel() on any thread and read by the scan loop.
struct ScanSession::Impl
{
    SANE_Handle handle = nullptr;
    QString error;
    std::atomic<bool> cancelled{false};
    // sane_cancel may be called from another thread while the scan runs, but two calls at
    // once are not safe: a backend that stops its reader thread joins it in each of them.
    std::mutex cancelLock;

    // Called from scan when it ends, from cancel() and from the destructor, possibly on two
    // threads at once.
    void cancelDevice()
    {
        const std::lock_guard<std::mutex> lock(cancelLock);
        sane_cancel(handle);
    }

    // Option 0 holds the option count, so the search starts at 1 and ends at the first index with
    // no descriptor; -1 when no option has that name.
    int find(const char *name) const
    {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *o = sane_get_option_descriptor(handle, i);
            if (!o)
                return -1;
            if (o->name && std::strcmp(o->name, name) == 0)
                return i;
        }
    }

    // A null descriptor counts as unusable, so callers may pass the result of a failed lookup
    // straight in.
    bool usable(const SANE_Option_Descriptor *o) const
    {
        return o && SANE_OPTION_IS_ACTIVE(o->cap) && SANE_OPTION_IS_SETTABLE(o->cap);
    }

    // info, when given, receives flags such as SANE_INFO_INEXACT when the backend stored a value
    // other than the one asked for.
    SANE_Status set(int index, void *value, SANE_Int *info)
    {
        return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, value, info);
    }
};

// Every device is compared and the last match wins; no match leaves the handle null with the text
// of SANE_STATUS_INVAL, so ok() is false and every other call returns early.
ScanSession::ScanSession(const QString &source) : d(std::make_unique<Impl>())
{
    QByteArray device;
    for (const Device &dev : devices())
        if (dev.display == source || QString::fromLocal8Bit(dev.name) == source)
            device = dev.name;
    if (device.isEmpty()) {
        d->error = statusText(SANE_STATUS_INVAL);
        return;
    }
    const SANE_Status s = sane_open(device.constData(), &d->handle);
    if (s != SANE_STATUS_GOOD) {
        d->handle = nullptr;
        d->error = statusText(s);
    }
}

// The device is cancelled before it is closed, ending any operation still running.
ScanSession::~ScanSession()
{
    if (d->handle) {
        d->cancelDevice();
        sane_close(d->handle);
    }
}

bool ScanSession::ok() const
{
    return d->handle != nullptr;
}

QString ScanSession::error() const
{
    return d->error;
}

// Returns the resolution in effect: the value set, or the device's rounded value, or the request
// itself when the resolution option is missing, not settable or refuses the value; 0 without a
// handle. Colour and depth are set only where offered, and their failures are ignored.
int ScanSession::preset(int dpi)
{
    if (!d->handle)
        return 0;
    // Colour mode.
    int i = d->find(SANE_NAME_SCAN_MODE);
    const SANE_Option_Descriptor *o = i > 0 ? sane_get_option_descriptor(d->handle, i) : nullptr;
    if (d->usable(o) && o->type == SANE_TYPE_STRING && o->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const *s = o->constraint.string_list; *s; ++s)
            if (std::strcmp(*s, SANE_VALUE_SCAN_MODE_COLOR) == 0) {
                // The buffer takes the option's declared size, but never less than the string plus
                // its terminator.
                QByteArray v(std::max<int>(o->size, int(std::strlen(*s)) + 1), '\0');
                std::memcpy(v.data(), *s, std::strlen(*s));
                d->set(i, v.data(), nullptr);
                break;
            }
    }
    // Depth 8 where offered.
    i = d->find(SANE_NAME_BIT_DEPTH);
    o = i > 0 ? sane_get_option_descriptor(d->handle, i) : nullptr;
    if (d->usable(o) && o->type == SANE_TYPE_INT) {
        // An option with no constraint takes any value, so 8 counts as offered.
        bool offered = o->constraint_type == SANE_CONSTRAINT_NONE;
        if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST)
            for (SANE_Int k = 1; k <= o->constraint.word_list[0]; ++k)
                offered = offered || o->constraint.word_list[k] == 8;
        if (o->constraint_type == SANE_CONSTRAINT_RANGE)
            offered = o->constraint.range->min <= 8 && o->constraint.range->max >= 8;
        SANE_Word eight = 8;
        if (offered)
            d->set(i, &eight, nullptr);
    }
    // The allowed resolution nearest the request; a device that rounds says so and is read back.
    i = d->find(SANE_NAME_SCAN_RESOLUTION);
    o = i > 0 ? sane_get_option_descriptor(d->handle, i) : nullptr;
    if (!d->usable(o) || (o->type != SANE_TYPE_INT && o->type != SANE_TYPE_FIXED))
        return dpi;
    const bool fixed = o->type == SANE_TYPE_FIXED;
    auto toDouble = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
    auto toWord = [fixed](double v) { return fixed ? SANE_FIX(v) : SANE_Word(std::lround(v)); };
    double best = dpi;
    // For a range the request is clamped, then snapped to the nearest step from the minimum: min
    // 75, max 1200, step 50, request 300 gives (300 − 75) / 50 = 4.5, rounded to 5, so 75 + 250 =
    // 325; the min with hi keeps rounding up from passing the maximum.
    if (o->constraint_type == SANE_CONSTRAINT_RANGE) {
        const double lo = toDouble(o->constraint.range->min), hi = toDouble(o->constraint.range->max);
        const double q = toDouble(o->constraint.range->quant);
        best = std::clamp(double(dpi), lo, hi);
        if (q > 0)
            best = std::min(hi, lo + std::round((best - lo) / q) * q);
    } else if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        // The nearest listed value wins, the earlier one on a tie; an empty list keeps the
        // request.
        double bestDist = std::numeric_limits<double>::max();
        for (SANE_Int k = 1; k <= o->constraint.word_list[0]; ++k) {
            const double v = toDouble(o->constraint.word_list[k]);
            if (std::fabs(v - dpi) < bestDist) {
                bestDist = std::fabs(v - dpi);
                best = v;
            }
        }
    }
    SANE_Word w = toWord(best);
    SANE_Int info = 0;
    if (d->set(i, &w, &info) != SANE_STATUS_GOOD)
        return dpi;
    // The backend wrote the value it actually uses back into w.
    if (info & SANE_INFO_INEXACT)
        best = toDouble(w);
    return int(std::lround(best));
}

// Group entries only set the group name carried by the options after them. Only active, settable,
// named single-word options and strings are returned; any option whose current value cannot be
// read is left out.
std::vector<ScanOption> ScanSession::options() const
{
    std::vector<ScanOption> out;
    if (!d->handle)
        return out;
    QString group;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *o = sane_get_option_descriptor(d->handle, i);
        if (!o)
            break;
        if (o->type == SANE_TYPE_GROUP) {
            group = QString::fromLocal8Bit(o->title);
            continue;
        }
        if (!d->usable(o) || !o->name || !*o->name
            || (o->size > SANE_Int(sizeof(SANE_Word)) && o->type != SANE_TYPE_STRING))
            continue;  // arrays (gamma tables) and buttons are not shown
        ScanOption opt;
        opt.name = QString::fromLocal8Bit(o->name);
        opt.title = QString::fromLocal8Bit(o->title);
        opt.description = QString::fromLocal8Bit(o->desc);
        opt.group = group;
        // At least one word plus a zero byte, so a string read is always terminated and the word
        // read below stays inside the buffer.
        QByteArray buf(std::max<int>(o->size, int(sizeof(SANE_Word))) + 1, '\0');
        if (sane_control_option(d->handle, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD)
            continue;
        const SANE_Word word = *reinterpret_cast<const SANE_Word *>(buf.constData());
        const bool fixed = o->type == SANE_TYPE_FIXED;
        auto num = [fixed](SANE_Word w) { return fixed ? QVariant(SANE_UNFIX(w)) : QVariant(int(w)); };
        switch (o->type) {
        case SANE_TYPE_BOOL:
            opt.type = ScanOption::Bool;
            opt.value = word != 0;
            break;
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED:
            opt.type = fixed ? ScanOption::Fixed : ScanOption::Int;
            opt.value = num(word);
            if (o->constraint_type == SANE_CONSTRAINT_RANGE) {
                opt.minimum = num(o->constraint.range->min).toDouble();
                opt.maximum = num(o->constraint.range->max).toDouble();
                opt.step = num(o->constraint.range->quant).toDouble();
            } else if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
                for (SANE_Int k = 1; k <= o->constraint.word_list[0]; ++k)
                    opt.choices << num(o->constraint.word_list[k]);
            }
            break;
        case SANE_TYPE_STRING:
            opt.type = ScanOption::String;
            opt.value = QString::fromLocal8Bit(buf.constData());
            if (o->constraint_type == SANE_CONSTRAINT_STRING_LIST)
                for (const SANE_String_Const *s = o->constraint.string_list; *s; ++s)
                    opt.choices << QString::fromLocal8Bit(*s);
            break;
        default: continue;
        }
        out.push_back(std::move(opt));
    }
    return out;
}

// error is written only when given and only on failure. Types with no case here (buttons, groups)
// fail with SANE_STATUS_INVAL.
bool ScanSession::setOption(const QString &name, const QVariant &value, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!d->handle)
        return fail(d->error);
    const int i = d->find(name.toLocal8Bit().constData());
    const SANE_Option_Descriptor *o = i > 0 ? sane_get_option_descriptor(d->handle, i) : nullptr;
    if (!d->usable(o))
        return fail(statusText(SANE_STATUS_INVAL));
    SANE_Status s = SANE_STATUS_INVAL;
    switch (o->type) {
    case SANE_TYPE_BOOL: {
        SANE_Word w = value.toBool() ? SANE_TRUE : SANE_FALSE;
        s = d->set(i, &w, nullptr);
        break;
    }
    case SANE_TYPE_INT: {
        SANE_Word w = SANE_Word(value.toInt());
        s = d->set(i, &w, nullptr);
        break;
    }
    case SANE_TYPE_FIXED: {
        SANE_Word w = SANE_FIX(value.toDouble());
        s = d->set(i, &w, nullptr);
        break;
    }
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toString().toLocal8Bit();
        // The option size counts the terminator, so the text must be strictly shorter; a 32-byte
        // option takes at most 31 bytes.
        if (text.size() >= o->size)
            return fail(statusText(SANE_STATUS_INVAL));
        QByteArray buf(o->size, '\0');
        std::memcpy(buf.data(), text.constData(), size_t(text.size()));
        s = d->set(i, buf.data(), nullptr);
        break;
    }
    default: break;
    }
    return s == SANE_STATUS_GOOD ? true : fail(statusText(s));
}

// The flag is set first so the scan loop stops even when the backend keeps delivering after
// sane_cancel.
void ScanSession::cancel()
{
    d->cancelled = true;
    if (d->handle)
        d->cancelDevice();
}

// Frames are read until one is marked last: grey and RGB frames go to one interleaved buffer, red,
// green and blue frames each to their own plane. Every early exit goes through finish, which
// cancels the device and reports Cancelled whenever the flag is set, whatever the status was.
ScanResult ScanSession::scan(const std::function<void(int)> &progress)
{
    ScanResult r;
    if (!d->handle) {
        r.error = d->error;
        return r;
    }
    auto finish = [&](ScanResult::Status status, SANE_Status s) {
        d->cancelDevice();
        r.status = d->cancelled ? ScanResult::Cancelled : status;
        if (r.status == ScanResult::Failed)
            r.error = statusText(s);
        r.image = QImage();
        return r;
    };
    // The resolution the device will scan at is the picture's DPI.
    int dpi = 72;
    if (const int i = d->find(SANE_NAME_SCAN_RESOLUTION); i > 0) {
        const SANE_Option_Descriptor *o = sane_get_option_descriptor(d->handle, i);
        SANE_Word w = 0;
        if (o && sane_control_option(d->handle, i, SANE_ACTION_GET_VALUE, &w, nullptr) == SANE_STATUS_GOOD)
            dpi = int(std::lround(o->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w)));
    }

    // Planes: grey, RGB interleaved, or separate red, green, blue frames.
    std::vector<QByteArray> planes(3);
    QByteArray interleaved;
    SANE_Parameters p{};
    bool rgb = false, grey = false;
    int pixelsPerLine = 0, depth = 8, bytesPerLine = 0;
    for (;;) {
        if (d->cancelled)
            return finish(ScanResult::Cancelled, SANE_STATUS_CANCELLED);
        SANE_Status s = sane_start(d->handle);
        if (s != SANE_STATUS_GOOD)
            return finish(s == SANE_STATUS_CANCELLED ? ScanResult::Cancelled : ScanResult::Failed, s);
        s = sane_get_parameters(d->handle, &p);
        if (s != SANE_STATUS_GOOD)
            return finish(ScanResult::Failed, s);
        if (p.pixels_per_line <= 0 || p.pixels_per_line > kMaxSide || p.bytes_per_line <= 0
            || (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.lines > kMaxSide)
            return finish(ScanResult::Failed, SANE_STATUS_INVAL);
        // A line must hold every sample it declares, or the conversion below would read past it.
        const qint64 samplesPerLine = qint64(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1);
        // Example: 100 RGB pixels at depth 1 are 300 samples, needing (300 + 7) / 8 = 38 bytes a
        // line at least.
        if (p.bytes_per_line < (samplesPerLine * p.depth + 7) / 8)
            return finish(ScanResult::Failed, SANE_STATUS_INVAL);
        pixelsPerLine = p.pixels_per_line;
        depth = p.depth;
        bytesPerLine = p.bytes_per_line;
        // A negative line count means the backend does not know the height; progress is then not
        // reported.
        const qint64 expected = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : -1;
        QByteArray *target = &interleaved;
        switch (p.format) {
        case SANE_FRAME_GRAY: grey = true; break;
        case SANE_FRAME_RGB: rgb = true; break;
        case SANE_FRAME_RED: target = &planes[0]; break;
        case SANE_FRAME_GREEN: target = &planes[1]; break;
        case SANE_FRAME_BLUE: target = &planes[2]; break;
        default: return finish(ScanResult::Failed, SANE_STATUS_UNSUPPORTED);
        }
        // Clearing per frame makes a repeated frame of the same colour replace the earlier one.
        target->clear();
        if (expected > 0)
            target->reserve(qsizetype(expected));
        QByteArray chunk(64 * 1024, '\0');
        for (;;) {
            // A backend may keep delivering after sane_cancel from another thread; stop here too.
            if (d->cancelled)
                return finish(ScanResult::Cancelled, SANE_STATUS_CANCELLED);
            SANE_Int n = 0;
            s = sane_read(d->handle, reinterpret_cast<SANE_Byte *>(chunk.data()), SANE_Int(chunk.size()), &n);
            if (s == SANE_STATUS_EOF)
                break;
            if (s != SANE_STATUS_GOOD)
                return finish(s == SANE_STATUS_CANCELLED ? ScanResult::Cancelled : ScanResult::Failed, s);
            target->append(chunk.constData(), n);
            // lines == -1 reads to the end, within the size limit.
            if (target->size() > kMaxBytes)
                return finish(ScanResult::Failed, SANE_STATUS_NO_MEM);
            // Progress runs from 0 to 100 within each frame, so with separate colour planes it
            // restarts for each.
            if (progress && expected > 0)
                progress(int(std::min<qint64>(100, target->size() * 100 / expected)));
        }
        if (p.last_frame)
            break;
    }
    // The device is cancelled after the last frame as well, which ends the operation in SANE's
    // terms.
    d->cancelDevice();
    if (d->cancelled) {
        r.status = ScanResult::Cancelled;
        return r;
    }

    // The height comes from the bytes received; separate planes are measured by the red plane, and
    // a partial last line is dropped by the integer division.
    const int bytesIn = rgb || grey ? int(interleaved.size()) : int(planes[0].size());
    const int lines = bytesIn / bytesPerLine;
    if (lines <= 0 || lines > kMaxSide) {
        r.error = statusText(SANE_STATUS_IO_ERROR);
        return r;
    }
    QImage img(pixelsPerLine, lines, QImage::Format_RGB32);
    // 16-bit samples keep their high byte; 1-bit samples are read most significant bit first.
    auto sample = [depth](const QByteArray &buf, qsizetype lineStart, int index, bool invertBit) {
        const uchar *b = reinterpret_cast<const uchar *>(buf.constData()) + lineStart;
        if (depth == 8)
            return int(b[index]);
        if (depth == 16) {
            quint16 v;
            std::memcpy(&v, b + 2 * index, 2);  // host byte order
            return int(v >> 8);
        }
        const bool bit = (b[index / 8] >> (7 - index % 8)) & 1;
        return (bit != invertBit) ? 255 : 0;
    };
    for (int y = 0; y < lines; ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(img.scanLine(y));
        const qsizetype start = qsizetype(y) * bytesPerLine;
        for (int x = 0; x < pixelsPerLine; ++x) {
            if (grey) {
                // In 1-bit grey a set bit is black.
                const int v = sample(interleaved, start, x, true);
                o[x] = qRgb(v, v, v);
            } else if (rgb) {
                o[x] = qRgb(sample(interleaved, start, 3 * x, false),
                            sample(interleaved, start, 3 * x + 1, false),
                            sample(interleaved, start, 3 * x + 2, false));
            } else {
                int c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = start + bytesPerLine <= planes[k].size() ? sample(planes[k], start, x, false) : 0;
                o[x] = qRgb(c[0], c[1], c[2]);
            }
        }
    }
    // Dots per inch to dots per metre: 300 / 0.0254 = 11811.02, stored as 11811.
    const int dpm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    r.status = ScanResult::Ok;
    r.image = img;
    r.dpi = dpi;
    return r;
}

// preset's result is not used; the given options are applied after it, in the map's key order, so
// they override what it set.
ScanResult acquireHeadless(const QString &source, int dpi, const std::map<QString, QVariant> &optionValues)
{
    ScanSession session(source);
    ScanResult r;
    if (!session.ok()) {
        r.error = session.error();
        return r;
    }
    session.preset(dpi);
    for (const auto &[name, value] : optionValues) {
        QString why;
        if (!session.setOption(name, value, &why)) {
            r.error = why;
            return r;
        }
    }
    return session.scan();
}

}  // namespace qzl::scanner
