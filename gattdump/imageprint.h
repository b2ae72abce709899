// The decoded image in words: its pieces, the attribute table with the
// characteristic structure, the UUID tables, the header's settings, the
// blobs and the configuration block.
#pragma once

#include "imagedecode.h"

QStringList describeImage(const DecodedImage &image);

// The storage of an attribute in the words of the attribute table
// ("constant", "UUID table", "RAM fixed", ...); "kind N" for an unknown one.
QString storageText(const AttributeEntry &entry);

// A piece's name: "constant data", "blob 1 (USB descriptor)", ...
QString blobName(int index);
