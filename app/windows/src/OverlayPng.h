// Decoding of an overlay's PNG image no further than the image it goes onto reaches.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace overlaypng {

// Decodes the PNG at the device's position into an ARGB32 image of at most `limit` pixels
// from the top left; beyond that image only one of the file's rows is held at a time. False,
// with a text for the user, when the file holds no PNG image this can decode.
bool readClipped(QIODevice* device, QSize limit, QImage* image, QString* error);

}  // namespace overlaypng
