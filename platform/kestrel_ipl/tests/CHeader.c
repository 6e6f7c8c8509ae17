/* Compiled as C: the public header must stay usable from C. */
#include "kestrel_ipl/kestrel_ipl.h"

#include <stddef.h>

int KestrelIplCHeaderRoundTrip(void)
{
    KESTREL_IPL_IMAGE image = NULL;
    uint64_t width = 0;
    if (KESTREL_IPL_Image_Construct(KESTREL_IPL_PIXEL_FORMAT_MONO8, 3, 2, &image) != KESTREL_IPL_RETURN_CODE_SUCCESS) {
        return -1;
    }
    if (KESTREL_IPL_Image_GetWidth(image, &width) != KESTREL_IPL_RETURN_CODE_SUCCESS) {
        width = 0;
    }
    KESTREL_IPL_Image_Destruct(image);
    return (int)width;
}
