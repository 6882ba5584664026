#pragma once
// The pictures the test camera takes and its live-view frames: real JPEG data drawn on the spot, a
// number in seven-segment digits in each so that two pictures or two frames never look the same.
#include "tests/ptpip/PtpData.h"

#include <ctime>
#include <string>

namespace qzl::ptpcam {

// What a picture's EXIF block tells about the shot.
struct ShotInfo
{
    std::string make, model, artist, serial;
    int number = 0;                            // drawn into the picture and written as its image number
    std::time_t when = 0;                      // DateTime / DateTimeOriginal
    unsigned isoSpeed = 0;                     // 0: not written
    unsigned fNumberTenths = 0;                // f/5.6 is 56; 0: not written
    unsigned exposureNum = 0, exposureDen = 1; // exposure time in seconds; 0/1: not written
    int biasThirds = 0;                        // exposure compensation in thirds of a stop
    int whiteBalance = 0;                      // 0 auto, else the body's code: tints the picture
    bool grain = false;                        // a sensor's noise, which makes the file as large as a real one
};

// A JPEG of width x height pixels with an EXIF block; quality 1..100.
Bytes makePicture(int width, int height, int quality, const ShotInfo &info);

// One live-view frame: a JPEG with the frame counter drawn in; magnification 1, 5 or 10 draws the
// scene enlarged as a body's live-view zoom does.
Bytes makeLiveViewFrame(int width, int height, unsigned frame, int magnification);

} // namespace qzl::ptpcam
