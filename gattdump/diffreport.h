// The differences between two images in words, one line a difference,
// and as JSON.
#pragma once

#include "imagediff.h"

#include <QJsonObject>
#include <QStringList>

// "moved   value of 2A19 Battery Level (service 180F Battery Service #1)  handle 8 -> 10",
// and a last line on the structure:
// "structure changed from handle 7: bonded devices must be told with Service Changed".
QStringList describeDiff(const ImageDiff &diff);

// What the attribute or group of a difference is, in words:
// "service 180F Battery Service #1", "value of 2A19 Battery Level (service ...)".
QString differenceLabel(const Difference &difference);

// {"changes": [...], "structureChanged": ..., "structureChangedFrom": ...}.
QJsonObject diffJson(const ImageDiff &diff);
