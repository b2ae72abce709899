#include "commandline.h"

CommandLine readCommandLine(const QList<QByteArray> &arguments, const QStringList &flags,
                            const QStringList &valueOptions)
{
    CommandLine line;
    const qsizetype argc = arguments.size();
    int i = 0;
    for (; i < argc; ++i) {
        const QString word = QString::fromLocal8Bit(arguments.at(i));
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
            line.values.insert(word, QString::fromLocal8Bit(arguments.at(i)));
            line.valueBytes.insert(word, arguments.at(i));
        } else {
            break;
        }
    }
    for (; i < argc; ++i) {
        line.words.append(QString::fromLocal8Bit(arguments.at(i)));
        line.wordBytes.append(arguments.at(i));
    }
    return line;
}

namespace {

const QString OutputOption = QStringLiteral("--output");
const QString ShortOutputOption = QStringLiteral("-o");
const QString EndOfOptions = QStringLiteral("--");

} // namespace

bool isNamedForm(const QList<QByteArray> &arguments)
{
    for (const QByteArray &argument : arguments) {
        const QString word = QString::fromLocal8Bit(argument);
        if (word == EndOfOptions)
            return false;
        if (word == OutputOption || word == ShortOutputOption)
            return true;
    }
    return false;
}

CommandLine readNamedCommandLine(const QList<QByteArray> &arguments, const NamedOptions &options)
{
    CommandLine line;
    line.named = true;
    bool optionsEnded = false;
    const qsizetype argc = arguments.size();
    for (int i = 0; i < argc; ++i) {
        QString word = QString::fromLocal8Bit(arguments.at(i));
        const bool positional = optionsEnded || word == QLatin1String("-") || !word.startsWith(u'-');
        if (!optionsEnded && word == EndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (positional) {
            if (!line.words.isEmpty()) {
                line.error = QStringLiteral("a positional output word and -o cannot be mixed");
                return line;
            }
            line.words.append(word);
            line.wordBytes.append(arguments.at(i));
            continue;
        }
        const QString given = word;
        word = options.aliases.value(word, word);
        if (options.flags.contains(word)) {
            if (line.flags.contains(word)) {
                line.error = QStringLiteral("option %1 is given twice").arg(given);
                return line;
            }
            line.flags.append(word);
            continue;
        }
        const bool once = options.values.contains(word);
        if (!once && !options.repeated.contains(word)) {
            line.error = QStringLiteral("unknown option %1").arg(given);
            return line;
        }
        if (i + 1 >= argc) {
            line.error = QStringLiteral("option %1 needs a value").arg(given);
            return line;
        }
        ++i;
        if (!once) {
            line.repeatedBytes[word].append(arguments.at(i));
            continue;
        }
        if (line.values.contains(word)) {
            line.error = QStringLiteral("option %1 is given twice").arg(given);
            return line;
        }
        line.values.insert(word, QString::fromLocal8Bit(arguments.at(i)));
        line.valueBytes.insert(word, arguments.at(i));
    }
    return line;
}
