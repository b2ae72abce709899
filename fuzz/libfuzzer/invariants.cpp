/*
 * Judges how a run ended and what it printed, and stops the process at the first rule that does
 * not hold. The checks go through FUZZ_REQUIRE, which passes on the condition's own source text as
 * the rule's name and builds the detail only on failure, so a passing check costs no message. No
 * result is kept between calls.
 */
#include "invariants.h"

#include "diagnostics.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QRegularExpression>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

void invariantBroken(const char *invariant, const QString &detail)
{
    std::fprintf(stderr, "\n==fuzz== INVARIANT BROKEN: %s\n==fuzz== %s\n", invariant, qPrintable(detail));
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

void checkDiagnostics(const QByteArray &err, int status, bool messagesToo)
{
    // Checked first because the last check compares the number of errors with the status itself,
    // which has a meaning only for 0 and 1.
    FUZZ_REQUIRE(status == 0 || status == 1, QStringLiteral("exit status %1:\n%2").arg(status).arg(QString::fromUtf8(err)));
    // The runs' files are named without colons: the name ends at the first.
    static const QRegularExpression diagnostic(QStringLiteral("^[^:]+:(?:[0-9]+:[0-9]+:)? (error|warning|note): \\S"));
    // hwcompile's messages may end without a line end, as they always have.
    FUZZ_REQUIRE(err.isEmpty() || err.endsWith('\n') || messagesToo,
                 QStringLiteral("standard error without a last line end:\n%1").arg(QString::fromUtf8(err)));
    int errors = 0;
    const QList<QByteArray> lines = err.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A final line end makes split() yield an empty last piece, as does empty input. Only that
        // piece is skipped: a blank line further up still has to match.
        if (i + 1 == lines.size() && lines.at(i).isEmpty())
            break;
        const QRegularExpressionMatch match = diagnostic.match(QString::fromUtf8(lines.at(i)));
        FUZZ_REQUIRE(match.hasMatch() || messagesToo, QStringLiteral("a line of standard error that is no diagnostic: %1\n%2")
                                           .arg(QString::fromUtf8(lines.at(i)), QString::fromUtf8(err)));
        // Lines let through by messagesToo have no match and so an empty capture: they do not
        // count, nor do warnings and notes.
        if (match.capturedView(1) == QLatin1String("error"))
            ++errors;
    }
    FUZZ_REQUIRE(errors == status, QStringLiteral("exit status %1 with %2 error diagnostics:\n%3")
                                       .arg(status)
                                       .arg(errors)
                                       .arg(QString::fromUtf8(err)));
}

void checkPrintedText(const QByteArray &text, const char *what)
{
    const QString decoded = QString::fromUtf8(text);
    for (const QChar c : decoded)
        FUZZ_REQUIRE(c == QLatin1Char('\n') || !isControlCharacter(c),
                     QStringLiteral("%1: a line holds control character U+%2:\n%3")
                         .arg(QLatin1String(what))
                         .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                         .arg(QString::fromUtf8(text.left(4096).toPercentEncoding(" \n"))));
}

void checkJson(const QByteArray &text, const char *what)
{
    QJsonParseError error;
    // A top-level array parses without an error, so isObject() is asked as well.
    const QJsonDocument read = QJsonDocument::fromJson(text, &error);
    FUZZ_REQUIRE(error.error == QJsonParseError::NoError && read.isObject(),
                 QStringLiteral("%1: the JSON printed does not read back as an object (%2 at %3):\n%4")
                     .arg(QLatin1String(what), error.errorString())
                     .arg(error.offset)
                     .arg(QString::fromUtf8(text.left(4096))));
}

QString hexPreview(const QByteArray &bytes, int limit)
{
    QString text = QString::fromLatin1(bytes.left(limit).toHex(' '));
    // With a limit of 64, 70 bytes give 64 hex pairs and then the full count, 70.
    if (bytes.size() > limit)
        text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

namespace {

// Critical messages are dropped like warnings; a fatal one is printed and ends the process here.
void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void silenceQtMessages()
{
    qInstallMessageHandler(dropMessage);
}
