#pragma once
// Scanner acquisition over SANE. Sources are named "vendor model (device name)" in the backend's
// order, so two devices of one model stay distinct. A scan asks for colour, 8 bits where offered and
// the allowed resolution nearest the requested DPI; the resolution the device reports back is the
// picture's DPI. A cancelled or failed scan returns no picture.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qzl::scanner {

struct ScanResult
{
    enum Status { Ok, Cancelled, Failed };
    Status status = Failed;
    QImage image;  // Format_RGB32, DPI also in its dots per metre
    int dpi = 0;
    QString error;  // SANE's status text when failed
};

// A back end may call libdbus without the bus it expects (HP's hpaio where no D-Bus system bus runs),
// and libdbus ends the whole process on such a call unless its environment says otherwise. Sets that
// (DBUS_FATAL_WARNINGS=0, unless it was set already): call it before SANE loads and before any other
// thread starts.
void keepBackEndsFromAborting();

// The sources, initialising SANE once per process.
QStringList sources();

// One settable option, as the generated settings dialog shows it.
struct ScanOption
{
    enum Type { Bool, Int, Fixed, String };
    QString name;
    QString title;
    QString description;
    QString group;  // the heading it stands under
    Type type = Int;
    QVariant value;                             // bool, int, double or QString
    double minimum = 0, maximum = 0, step = 0;  // a range constraint (step 0: any)
    QVariantList choices;                       // a word or string list constraint
};

// An open device. scan() runs on any one thread; cancel() may be called from another.
class ScanSession
{
public:
    // Opens the source by its listed name (or a SANE device name). Failure: ok() false, error() says why.
    explicit ScanSession(const QString &source);
    ~ScanSession();
    ScanSession(const ScanSession &) = delete;
    ScanSession &operator=(const ScanSession &) = delete;

    bool ok() const;
    QString error() const;

    // Colour mode, depth 8 where offered, the resolution nearest `dpi`. Returns the DPI set.
    int preset(int dpi);
    // The active, settable options of the kinds the dialog shows, with their current values.
    std::vector<ScanOption> options() const;
    // Sets an option by name; false with `error` when refused.
    bool setOption(const QString &name, const QVariant &value, QString *error = nullptr);

    ScanResult scan(const std::function<void(int percent)> &progress = {});
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A scan without any window: preset, the given option values, scan.
ScanResult acquireHeadless(const QString &source, int dpi,
                           const std::map<QString, QVariant> &optionValues = {});

}  // namespace qzl::scanner
