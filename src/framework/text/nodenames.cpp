#include "nodenames.h"

namespace {

char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

bool SameNodeNameAscii(QStringView A, QStringView B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (lowerAscii(A[i].unicode()) != lowerAscii(B[i].unicode()))
            return false;
    }
    return true;
}

QString LowerNodeNameAscii(QStringView Name)
{
    QString result = Name.toString();
    for (QChar &c : result)
        c = QChar(lowerAscii(c.unicode()));
    return result;
}

TSameNodeNameFunc SameNodeName = &SameNodeNameAscii;
TLowerNodeNameFunc LowerNodeName = &LowerNodeNameAscii;
