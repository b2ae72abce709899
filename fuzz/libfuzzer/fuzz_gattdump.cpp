// libFuzzer target: gattdump's decoder of gattcompile's output, in text, in
// JSON and as a check. The first 7 bytes of the input choose the options,
// the rest is the file:
//   byte 0      bits 0-1, the base address: 0 or 3 the default; 1 the 24
//               bits of bytes 1 to 3; 2 the 32 bits of bytes 1 to 4 (as 8 hex
//               digits give them, the sign bit included); bits 2-3, what is
//               printed, as gattdump prints one of them: 0 the dump, 1 the
//               problems alone (--check), 2 the JSON (--json), 3 the JSON of
//               the problems (--json --check)
//   byte 5      the configuration file's length: 32 below 0xC0, else
//               byte - 0xC0 (0 to 62), and 0xFF the longest taken
//   byte 6      the blob count: inferred below 0x80, else its low 3 bits
// Seeds: 7 zero bytes, then an image.
#include "imagedecode.h"
#include "imagejson.h"
#include "imageprint.h"
#include "invariants.h"

#include <QJsonArray>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int OptionBytes = 7;

enum class Mode { Text, Check, Json, JsonCheck };

Mode modeOf(const QByteArray &head)
{
    return Mode((quint8(head.at(0)) >> 2) & 3);
}

ImageOptions optionsOf(const QByteArray &head)
{
    const auto at = [&](int i) { return quint32(quint8(head.at(i))); };
    ImageOptions options;
    switch (at(0) % 4) {
    case 1:
        options.baseAddress = int(at(1) << 16 | at(2) << 8 | at(3));
        break;
    case 2:
        options.baseAddress = int(at(1) << 24 | at(2) << 16 | at(3) << 8 | at(4));
        break;
    default:
        break;
    }
    if (at(5) == 0xFF)
        options.configLength = MaxConfigLength;
    else if (at(5) >= 0xC0)
        options.configLength = int(at(5)) - 0xC0;
    if (at(6) >= 0x80)
        options.blobs = int(at(6) & 7);
    return options;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < size_t(OptionBytes))
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const ImageOptions options = optionsOf(input.left(OptionBytes));
    const QByteArray file = input.mid(OptionBytes);
    if (file.size() > largestFile(options)) {
        // gattdump refuses it by its size, unread.
        checkPrintedLines({tooLargeProblem(file.size(), options)}, "the problem of a file too large");
        return 0;
    }

    // As gattdump prints it: the problems, one sentence each on a line of
    // its own; the dump, or the JSON, which names a base address where an
    // inconsistent image would be consistent.
    const Mode mode = modeOf(input);
    const DecodedImage image = decodeImage(file, options);
    checkPrintedLines(image.problems, "problems");
    const std::optional<int> base = image.problems.isEmpty() ? std::nullopt : consistentBase(file, options);
    if (mode == Mode::Text && image.readable) {
        checkPrintedLines(describeImage(image), "the dump");
    } else if (mode == Mode::Json || mode == Mode::JsonCheck) {
        QJsonObject json = mode == Mode::Json
            ? imageJson(image)
            : QJsonObject{{QStringLiteral("problems"), QJsonArray::fromStringList(image.problems)}};
        if (base)
            json[QStringLiteral("consistentBase")] = *base;
        checkJsonRoundTrip(json, "the JSON dump");
    }
    return 0;
}
