// Joins arbitrary templates against a small fixed list and XML text, in every option set.
#include "framework/formats/joindata.h"
#include "framework/text/stringlist.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first call and kept for all later inputs. The LOOP value contains its own
    // placeholder, which tests that repeated replacing comes to an end.
    static TStringList *list = [] {
        auto *l = new TStringList;
        l->AddStrings(QStringList{QStringLiteral("NAME=Novák"), QStringLiteral("PRICE=12.5"),
                                  QStringLiteral("LOOP=%LOOP%x"), QStringLiteral("D=20240105"),
                                  QStringLiteral("AMP=a&amp;b")});
        return l;
    }();
    static const QString xml =
        QStringLiteral("<r><fmtoptions>C3</fmtoptions><COUNT>2</COUNT><v name=\"w\">3</v></r>");
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The low six bits of the first byte choose the options, 0 to 63; "A" is 0x41 and gives 1.
    // That byte is also part of the template. Empty input must not read data[0].
    const int bits = size > 0 ? data[0] & 0x3F : 0;
    (void)JoinDataStrings(text, &xml, list, TJoinDataOptions::fromInt(bits));
    (void)JoinWithList(text, list,
                       jdoMultiProcess | jdoReplaceProcOnEnd | jdoReplaceNonExistingAll);
    QString value = QStringLiteral("12.5");
    FormatValueByFmtPiece(value, text);
    return 0;
}
