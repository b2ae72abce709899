#include "invariants.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

void invariantBroken(const char *invariant, const QString &detail)
{
    std::fprintf(stderr, "\n==fuzz== INVARIANT BROKEN: %s\n==fuzz== %s\n", invariant, qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

QByteArray printedDiagnostics(const QVector<Diagnostic> &diagnostics, const QMap<QString, QByteArray> &contents)
{
    return diagnosticLines(diagnostics, contents, false);
}

void checkDiagnostics(const QVector<Diagnostic> &diagnostics, const QMap<QString, QByteArray> &contents,
                      bool failed)
{
    const QByteArray lines = printedDiagnostics(diagnostics, contents);
    int errors = 0;
    for (const Diagnostic &diagnostic : diagnostics) {
        if (diagnostic.severity != Severity::Error)
            continue;
        ++errors;
        FUZZ_REQUIRE(!diagnostic.text.trimmed().isEmpty(),
                     QStringLiteral("an error diagnostic says nothing:\n") + QString::fromUtf8(lines));
    }
    FUZZ_REQUIRE(errors == (failed ? 1 : 0),
                 QStringLiteral("%1 with %2 error diagnostics:\n%3")
                     .arg(failed ? QStringLiteral("a failure") : QStringLiteral("a success"))
                     .arg(errors)
                     .arg(QString::fromUtf8(lines)));
    FUZZ_REQUIRE(lines.count('\n') == diagnostics.size() && (lines.isEmpty() || lines.endsWith('\n')),
                 QStringLiteral("%1 diagnostics printed on %2 lines:\n%3")
                     .arg(diagnostics.size())
                     .arg(lines.count('\n'))
                     .arg(QString::fromUtf8(lines)));
}

void checkPrintedLines(const QStringList &lines, const char *what)
{
    for (const QString &line : lines) {
        for (const QChar c : line)
            FUZZ_REQUIRE(!isControlCharacter(c), QStringLiteral("%1: a line holds control character U+%2: %3")
                                                      .arg(QLatin1String(what))
                                                      .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                                      .arg(escapeControls(line)));
    }
}

void checkJsonRoundTrip(const QJsonObject &object, const char *what)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QJsonParseError error;
    const QJsonDocument read = QJsonDocument::fromJson(text, &error);
    FUZZ_REQUIRE(error.error == QJsonParseError::NoError && read.isObject(),
                 QStringLiteral("%1: the JSON printed does not read back (%2 at %3):\n%4")
                     .arg(QLatin1String(what), error.errorString())
                     .arg(error.offset)
                     .arg(QString::fromUtf8(text.left(4096))));
    FUZZ_REQUIRE(read.object() == object,
                 QStringLiteral("%1: the JSON printed reads back as another document:\n%2")
                     .arg(QLatin1String(what), QString::fromUtf8(text.left(4096))));
}

QString hexPreview(const QByteArray &bytes, int limit)
{
    QString text = QString::fromLatin1(bytes.left(limit).toHex(' '));
    if (bytes.size() > limit)
        text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

namespace {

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
