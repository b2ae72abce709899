#include "commandline.h"

CommandLine readCommandLine(int argc, char **argv, const QStringList &flags, const QStringList &valueOptions)
{
    CommandLine line;
    int i = 1;
    for (; i < argc; ++i) {
        const QString word = QString::fromLocal8Bit(argv[i]);
        if (word == QLatin1String("--")) {
            ++i;
            break;
        }
        if (flags.contains(word)) {
            line.flags.append(word);
        } else if (valueOptions.contains(word)) {
            if (i + 1 >= argc) {
                line.error = QStringLiteral("option %1 needs a value").arg(word);
                return line;
            }
            ++i;
            line.values.insert(word, QString::fromLocal8Bit(argv[i]));
            line.valueBytes.insert(word, QByteArray(argv[i]));
        } else {
            break;
        }
    }
    for (; i < argc; ++i) {
        line.words.append(QString::fromLocal8Bit(argv[i]));
        line.wordBytes.append(QByteArray(argv[i]));
    }
    return line;
}
