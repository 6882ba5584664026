#pragma once
// What every picture this program writes carries: the program as its software and comment, and a
// thumbnail 160 pixels wide.
namespace qzl::imaging {
class PictureDocument;
}

void SetPictureMetadata(qzl::imaging::PictureDocument &document);
