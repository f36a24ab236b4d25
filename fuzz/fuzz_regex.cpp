// Regular-expression search and replace. Input: pattern \0 text \0 replacement. Every search
// ends within its budget; a replace that reports nothing leaves its result alone.
#include "fuzzsupport.h"

#include "framework/text/textregex_p.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    (void)detail::regexFind(parts[0], parts[1]);

    const QString untouched = u"\x01untouched"_s;
    QString result = untouched;
    if (!detail::regexReplace(parts[0], parts[1], parts[2], result))
        fuzz::require(result == untouched, "a replace without a result leaves it alone");
    return 0;
}
