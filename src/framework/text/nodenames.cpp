/*
 * Supplies the default ASCII node-name routines and points the two reassignable process-wide
 * function pointers at them.
 */
#include "nodenames.h"

#include "platform/rtlstrings.h"

bool SameNodeNameAscii(QStringView A, QStringView B)
{
    return SameText(A, B);
}

QString LowerNodeNameAscii(QStringView Name)
{
    return LowerCase(Name);
}

TSameNodeNameFunc SameNodeName = &SameNodeNameAscii;
TLowerNodeNameFunc LowerNodeName = &LowerNodeNameAscii;
