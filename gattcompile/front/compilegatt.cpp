#include "compilegatt.h"

#include "configblock.h"
#include "console.h"
#include "gattparser.h"
#include "image.h"
#include "listing.h"
#include "numbers.h"
#include "report.h"
#include "serialise.h"

#include <QFile>

namespace {

// The module's memory: attribute RAM ends at the top of RAM; the project
// configuration block ends at the base address, by default the top of flash.
constexpr int RamTop = 0x1F00;
constexpr int FlashTop = 0x1F800;
constexpr int DefaultBaseAddress = FlashTop;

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

int reportFailure(const char *what, const QString &fileName)
{
    print(QString::fromLatin1(what) + fileName + QLatin1Char('\n'));
    return 1;
}

// An error of the description, its image or its budget: the run fails.
int reportError(const Error &error)
{
    print(error.text);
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

int compileGatt(int argc, char **argv)
{
    if (argc < 3) {
        print(QStringLiteral("Usage: ") + QString::fromLocal8Bit(argv[0])
              + QStringLiteral(" inputfile outputfile [base-addr] [attributefile] [configfile] [blobs] ..\n"));
        return 1;
    }

    const int baseAddress = argc > BaseAddressArgument ? hexAddressArgument(argv[BaseAddressArgument])
                                                       : DefaultBaseAddress;
    // Without a configuration file the block is all zero; a named file that
    // cannot be read would put a wrong block into the device, so it fails.
    QByteArray block(ConfigBlock::Size, '\0');
    const QString configName = optionalArgument(argc, argv, ConfigurationArgument);
    if (!configName.isEmpty() && !readWholeFile(configName, &block))
        return reportFailure("Open fail:", configName);
    // Any base address is taken, as the image keeps only its low 16 bits:
    // computed wide, so that one near the bottom of the int range cannot overflow.
    const int databaseTop = int(qint64(baseAddress) - block.size());

    const QString inputName = QString::fromLocal8Bit(argv[InputArgument]);
    QFile input(inputName);
    if (!input.open(QIODevice::ReadOnly))
        return reportFailure("Open fail:", inputName);
    const QString outputName = QString::fromLocal8Bit(argv[OutputArgument]);
    QFile outputFile(outputName);
    if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return reportFailure("Open fail:", outputName);

    GATTParser parser;
    const Status read = parser.readDocument(input.readAll());
    if (!read)
        return reportError(read.error());
    const Result<AttributeDatabase> database = numberAttributes(parser.model);
    if (!database)
        return reportError(database.error());

    QList<QByteArray> blobs;
    for (int i = FirstBlobArgument; i < argc; ++i) {
        const QString blobName = QString::fromLocal8Bit(argv[i]);
        QByteArray blob;
        if (blobName != QLatin1String("0") && !readWholeFile(blobName, &blob))
            return reportFailure("Open fail:", blobName);
        blobs.append(blob);
    }

    const Result<Image> image = buildImage(parser.model, *database, databaseTop, RamTop, blobs);
    if (!image)
        return reportError(image.error());
    if (!configName.isEmpty()) {
        const MemoryReport report = memoryReport(image->sections, int(database->ramData.size()), block, RamTop,
                                                 FlashTop);
        print(report.text);
        const Status budget = storeMemoryBudget(block, report);
        if (!budget)
            return reportError(budget.error());
    }
    const QByteArray output = image->bytes + block;

    // The listing is opened before the image is written, so that a listing
    // that cannot be written leaves no image behind either.
    const QString listingName = optionalArgument(argc, argv, ListingArgument);
    QFile listing(listingName);
    if (!listingName.isEmpty() && !listing.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return reportFailure("Open fail:", listingName);

    if (!writeAll(outputFile, output)) {
        outputFile.resize(0);
        return reportFailure("Write fail:", outputName);
    }
    if (!listingName.isEmpty() && !writeAll(listing, attributeListing(*database).toUtf8())) {
        outputFile.resize(0);
        listing.resize(0);
        return reportFailure("Write fail:", listingName);
    }
    return 0;
}
