// The decoded image as one JSON object: everything the text dump shows,
// numbers as numbers and bytes as hex strings.
#pragma once

#include "imagedecode.h"

#include <QJsonObject>

QJsonObject imageJson(const DecodedImage &image);

// A UUID given least significant byte first: {"uuid": "2A19",
// "name": "Battery Level"}, the name null when none is assigned.
QJsonObject uuidJson(const QByteArray &leastSignificantFirst);
