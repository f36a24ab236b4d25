// The print-text pass over a long receipt with markup (line layout, escape sets, barcodes, the
// OEM code page, device bytes) beside a plain copy of its bytes. No goal: the figure guards
// against a pass that grows faster than the text; the double-length row should take about
// twice the time.
#include "benchtable.h"

#include "framework/devices/devicecodec.h"
#include "framework/devices/prnlineformat.h"

#include <QByteArray>
#include <QString>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const QString kBenchEscSet = u"<escseq>"
                             u"<init>#27#64#27#116#18$1E</init>"
                             u"<b>#27#69#1$1E#27#69#0</b>"
                             u"<dh>#29#33#1$1E#29#33#0</dh>"
                             u"<dw>#29#33#16$1E#29#33#0</dw>"
                             u"<fb>#27#33#1$1E#27#33#0</fb>"
                             u"<cut>#10#10#29#86#66#0$1E</cut>"
                             u"</escseq>"_s;

QString receipt(int Lines)
{
    QString text = u"<init/><dh>Restaurace U Zlatého kohouta</dh>\r\n"_s;
    for (int i = 0; i < Lines; ++i) {
        switch (i % 5) {
        case 0:
            text += u"<b>Položka č. %1<sep/>%2,50 Kč</b>\r\n"_s.arg(i).arg(i % 300);
            break;
        case 1:
            text += u"Svíčková na smetaně<sepc/>2 x 189,00<sep/>378,00\r\n"_s;
            break;
        case 2:
            text += u"<fb>Poznámka: bez cibule, s knedlíkem navíc a omáčkou zvlášť</fb>\r\n"_s;
            break;
        case 3:
            text += u"<linesep/>\r\n"_s;
            break;
        default:
            text += i % 100 == 4 ? u"<ean>8594001234567</ean>\r\n"_s
                                 : u"<sepc/>Děkujeme za návštěvu<sep/>\r\n"_s;
            break;
        }
    }
    return text + u"<cut/>"_s;
}

QByteArray printTextPass(const QString &Text)
{
    TLineFormater f;
    QString data = f.LineFormatLightQZ(Text);
    PrepareDeviceText(data, {}, true, nullptr, -1, kBenchEscSet);
    return DeviceBytesFromText(data);
}

void timeReceipt(int Lines)
{
    const QString text = receipt(Lines);
    const QByteArray bytes = text.toUtf8();
    qsizetype sink = 0;
    const auto [project, peer] = benchtable::interleaved(
        7, [&] { sink += printTextPass(text).size(); },
        [&] {
            QByteArray copy(bytes.size(), Qt::Uninitialized);
            std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
            sink += copy.size();
        });
    if (sink == 0)
        std::fprintf(stderr, "bench_printtext: nothing produced\n");
    benchtable::row("print-text pass, " + std::to_string(Lines) +
                        "-line receipt with markup vs plain byte copy",
                    project * 1e3, peer * 1e3, "ms", "-");
}

} // namespace

int main()
{
    timeReceipt(10000);
    timeReceipt(20000);
    return 0;
}
