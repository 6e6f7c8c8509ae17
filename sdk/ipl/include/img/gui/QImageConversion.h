#pragma once

#include <QImage>
#include <memory>

#include "kestrel/ipl/Image.h"

namespace img::gui {

// A new QImage of a processed frame for display, converting through one converter that
// all callers share. Failures throw crumbix::CustomModuleException or kestrel::ipl::Exception.
QImage ConvertToQImage(const kestrel::ipl::Image& image);

// The frame for display without a copy where the toolkit can show its pixels as they are
// (8-bit grey, RGB8, RGBa8 in 32-bit aligned rows): the QImage reads the frame's own memory,
// read-only, and holds the frame until its last copy goes, on whichever thread that is. The
// frame must not change from then on. Other formats and layouts go through ConvertToQImage.
QImage ShareAsQImage(std::shared_ptr<const kestrel::ipl::Image> image);

// Row copy of an 8-bit frame into a QImage of the matching format.
QImage Convert8BitFormatToQImage(const kestrel::ipl::Image& image);

QImage AllocateQImage(int width, int height, QImage::Format format);

// The frame's size as QImage counts it; sizes beyond int are refused.
int ImageWidth(const kestrel::ipl::Image& image);
int ImageHeight(const kestrel::ipl::Image& image);

// Copies each frame row to the start of the QImage's scan line, never past it.
void CopyImageRows(QImage& target, const kestrel::ipl::Image& image);

}  // namespace img::gui
