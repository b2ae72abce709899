// The project configuration block read back and printed, in words and as
// JSON (its layout is in configblock.h).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// The block's fields. A field beyond the end of a shorter block is absent:
// gattcompile accepts configuration files of any length.
struct ProjectConfig {
    int length = 0;
    int reservedNotZero = 0; // reserved bytes 0 to 20 that are not 0
    std::optional<int> scriptTimeout;
    std::optional<int> psStorePages;
    std::optional<int> packetBuffers;
    std::optional<int> maxConnections;
    std::optional<int> coreRamEnd;
    std::optional<int> flags;
    QByteArray marker; // the bytes present of the three marker bytes
};

ProjectConfig decodeProjectConfig(const QByteArray &block);

// The settings in words, one line each, without indentation.
QStringList describeProjectConfig(const ProjectConfig &config);

// The same fields as a JSON object: numbers as numbers (null for a field
// beyond the end of a shorter block), the marker's bytes as hex.
QJsonObject projectConfigJson(const ProjectConfig &config);
