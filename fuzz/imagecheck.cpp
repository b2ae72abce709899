#include "imagecheck.h"

#include <QList>

namespace {

// The decoder's remarks on the bytes of a characteristic or an include
// declaration, which a raw service writes as the description gives them.
bool declarationRemark(const QByteArray &line)
{
    return line.contains(": the characteristic declaration ") || line.contains(": its characteristic declaration ")
           || line.contains(": its include declaration ") || line.contains(": the include names ")
           || line.contains(": the include's first handle ") || line.contains(": the include leaves out ");
}

bool writeOnConstantRemark(const QByteArray &line)
{
    return line.contains(": the characteristic declaration allows ") && line.contains("is a constant, which nothing can write");
}

} // namespace

bool descriptionExplains(const QByteArray &description, const QByteArray &diagnostics, const QByteArray &report)
{
    // A raw service, or a characteristic that takes a declaration's type
    // (which the compiler warns of), writes declarations of any bytes.
    const bool declarationsAsWritten = description.contains("<raw")
                                       || diagnostics.contains(": warning: <characteristic> of type 28");
    const bool writeOnConstant = diagnostics.contains(": write on a constant value:");
    const bool unhashed = diagnostics.contains("warning: the Database Hash characteristic (2B2A) does not take")
                          || diagnostics.contains(": warning: a Database Hash (2B2A) written as ");
    const QByteArray remarks = report.trimmed();
    if (remarks.isEmpty())
        return false;
    for (const QByteArray &line : remarks.split('\n')) {
        const bool explained = (declarationsAsWritten && declarationRemark(line))
                               || (writeOnConstant && writeOnConstantRemark(line))
                               || (unhashed && line.contains(": its Database Hash "));
        if (!explained)
            return false;
    }
    return true;
}
