// The decoded image in words: its pieces, the attribute table with the
// characteristic structure, the UUID tables, the header's settings, the
// blobs and the configuration block.
#pragma once

#include "imagedecode.h"

QStringList describeImage(const DecodedImage &image);
