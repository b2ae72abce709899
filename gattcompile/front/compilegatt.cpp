#include "compilegatt.h"

#include "gattparser.h"
#include "image.h"
#include "numbers.h"
#include "output.h"
#include "report.h"

#include <QFile>

namespace {

// The module's memory: attribute RAM ends at the top of RAM; the project
// configuration block ends at the base address, by default the top of flash.
constexpr int RamTop = 0x1F00;
constexpr int FlashTop = 0x1F800;
constexpr int DefaultBaseAddress = FlashTop;
constexpr int ConfigurationBlockLength = 32;

// Positions of the command-line words, after the program name.
enum Argument {
    InputArgument = 1,
    OutputArgument = 2,
    BaseAddressArgument = 3,
    ListingArgument = 4,
    ConfigurationArgument = 5,
    FirstBlobArgument = 6,
};

// An argument that may be left out, or given as an empty word.
QString optionalArgument(int argc, char **argv, int position)
{
    return position < argc ? QString::fromLocal8Bit(argv[position]) : QString();
}

int reportFailure(Output &output, const char *what, const QString &fileName)
{
    output.write(QString::fromLatin1(what));
    output.write(fileName);
    output.write(QStringLiteral("\n"));
    return 1;
}

// Reads a whole file; false when it cannot be opened.
bool readWholeFile(const QString &name, QByteArray *content)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    return true;
}

bool writeAll(QFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int compileGatt(Output &output, int argc, char **argv)
{
    if (argc < 3) {
        output.write(QStringLiteral("Usage: "));
        output.write(QString::fromLocal8Bit(argv[0]));
        output.write(QStringLiteral(" inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] .."));
        output.write(QStringLiteral("\n"));
        return 1;
    }

    const int baseAddress = argc > BaseAddressArgument ? hexAddressArgument(argv[BaseAddressArgument])
                                                       : DefaultBaseAddress;
    // Without a configuration file the block is all zero; a named file that
    // cannot be read would put a wrong block into the device, so it fails.
    QByteArray block(ConfigurationBlockLength, '\0');
    const QString configName = optionalArgument(argc, argv, ConfigurationArgument);
    if (!configName.isEmpty() && !readWholeFile(configName, &block))
        return reportFailure(output, "Open fail:", configName);
    // Any base address is taken, as the image keeps only its low 16 bits:
    // computed wide, so that one near the bottom of the int range cannot overflow.
    const int databaseTop = int(qint64(baseAddress) - block.size());

    const QString inputName = QString::fromLocal8Bit(argv[InputArgument]);
    QFile input(inputName);
    if (!input.open(QIODevice::ReadOnly))
        return reportFailure(output, "Open fail:", inputName);
    const QString outputName = QString::fromLocal8Bit(argv[OutputArgument]);
    QFile outputFile(outputName);
    if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return reportFailure(output, "Open fail:", outputName);

    GATTParser parser;
    QObject::connect(&parser, &GATTParser::infoText, &output, &Output::write);
    QObject::connect(&parser, &GATTParser::errorText, &output, &Output::error);
    parser.readDocument(input);

    QList<QByteArray> blobs;
    for (int i = FirstBlobArgument; i < argc; ++i) {
        const QString blobName = QString::fromLocal8Bit(argv[i]);
        QByteArray blob;
        if (blobName != QLatin1String("0") && !readWholeFile(blobName, &blob))
            return reportFailure(output, "Open fail:", blobName);
        blobs.append(blob);
    }

    QByteArray image = buildImage(parser, databaseTop, RamTop, blobs);
    if (!configName.isEmpty())
        printMemoryReport(parser, block, RamTop, FlashTop);
    image.append(block);

    // The listing is opened before the image is written, so that a listing
    // that cannot be written leaves no image behind either.
    const QString listingName = optionalArgument(argc, argv, ListingArgument);
    QFile listing(listingName);
    if (!listingName.isEmpty() && !listing.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return reportFailure(output, "Open fail:", listingName);

    if (!writeAll(outputFile, image)) {
        outputFile.resize(0);
        return reportFailure(output, "Write fail:", outputName);
    }
    if (!listingName.isEmpty() && !writeAll(listing, parser.attributeListing().toUtf8())) {
        outputFile.resize(0);
        listing.resize(0);
        return reportFailure(output, "Write fail:", listingName);
    }
    return 0;
}
