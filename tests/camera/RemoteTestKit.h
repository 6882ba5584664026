#pragma once
// What the TCamRemote tests share: the simulated cameras' control and a scenario for them, the quiet
// close after each case, the text of a raised error and the focal length written into a downloaded
// picture.
#include "camera/CamRemote.h"
#include "tests/camera/SimCamControl.h"
#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QString>

#include <exiv2/exiv2.hpp>

#include <exception>
#include <functional>

namespace qzl::test {

// The simulated cameras' control.
inline SimCamControl &sim()
{
    return SimCamControl::get();
}

// Writes the scenario text into a fresh folder and resets the simulated cameras to it; 0 on success.
inline int resetScenario(const QByteArray &scenario)
{
    const QString file = writeFile(freshDir() + QStringLiteral("/scenario.ini"), scenario);
    return SimCamControl::get().Reset(file.toUtf8().constData());
}

// Stops whatever a case left running, ignoring what the cameras say about it.
inline void closeQuietly(TCamRemote &remote)
{
    for (auto step : {&TCamRemote::StopViewfinder, &TCamRemote::ExitRemoteMode, &TCamRemote::Disconnect,
                      &TCamRemote::FinishSDKs}) {
        try {
            (remote.*step)();
        } catch (...) {
        }
    }
}

// The message `f` raises; empty when it raises nothing.
inline QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The EXIF focal length of a picture file; -1 when it has none.
inline double exifFocalLength(const QString &path)
{
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    const auto &exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength"));
    if (it == exif.end())
        return -1;
    const auto r = it->toRational();
    return double(r.first) / r.second;
}

}  // namespace qzl::test
