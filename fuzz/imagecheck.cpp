#include "imagecheck.h"

#include <QList>

namespace {

bool declarationRemark(const QByteArray &line)
{
    return line.contains(": the characteristic declaration ") || line.contains(": its characteristic declaration ");
}

bool writeOnConstantRemark(const QByteArray &line)
{
    return line.contains(": the characteristic declaration allows ") && line.contains("is a constant, which nothing can write");
}

} // namespace

bool descriptionExplains(const QByteArray &description, const QByteArray &diagnostics, const QByteArray &report)
{
    const bool rawService = description.contains("<raw");
    const bool writeOnConstant = diagnostics.contains(": write on a constant value:");
    const QByteArray remarks = report.trimmed();
    if (remarks.isEmpty())
        return false;
    for (const QByteArray &line : remarks.split('\n')) {
        if (!(rawService && declarationRemark(line)) && !(writeOnConstant && writeOnConstantRemark(line)))
            return false;
    }
    return true;
}
