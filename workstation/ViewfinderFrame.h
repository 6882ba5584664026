#pragma once
// The live-view picture between the camera's frames and the preview panel that draws them: a frame (or
// a picture's preview, for cameras without live view) waits here until the panel has drawn it, and no
// new frame is decoded while one waits.
#include <QImage>

struct ViewfinderFrame
{
    QImage Picture;
    bool Ready = false;

    // The frame was drawn (or its drawing failed): the next one may come.
    void Done(bool dropPicture = true)
    {
        if (dropPicture)
            Picture = QImage();
        Ready = false;
    }
};
