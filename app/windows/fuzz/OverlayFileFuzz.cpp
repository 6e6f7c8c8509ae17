// Overlay files as a user may be handed them: any bytes are refused or give an image within
// the size bound, and nothing larger is ever allocated for one.
#include <QBuffer>
#include <cstdint>
#include <cstdlib>

#include "FuzzApplication.h"
#include "windows/AnnotationStorageUseCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    windowsfuzz::scratch();
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage image;
    QString error;
    const bool read = AnnotationStorageUseCase::readOverlay(&buffer, &image, &error);
    if (read && static_cast<qint64>(image.width()) * image.height() > AnnotationStorageUseCase::kMaxOverlayPixels) {
        std::abort();
    }
    if (!read && (error.isEmpty() || !image.isNull())) {
        std::abort();
    }
    return 0;
}
