// The column definitions of the text printer and the text of a WIN job. Input, cut at NUL bytes:
// the fields XML, the four column texts (captions, positions, alignments, sum types), the sum
// definitions by name, the settings file and the job text (markup: ESC, letter, value; columns
// separated by the character code 31). The job is laid out on pages of a PDF file in the scratch
// folder. Properties: at most 50 columns, the XML form reads back to itself, a resize keeps
// every right edge within the target, and the job never leaves its page printer mid-document.
#include "fuzzsupport.h"

#include "framework/devices/pageprinter.h"
#include "framework/devices/printfields.h"
#include "framework/devices/wintisk.h"

#include <QFile>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

// The job's text is cut so that one input makes a bounded number of pages.
constexpr qsizetype kFuzzPrintJobMax = 4000;

void fuzzPrintFieldsLists(const QStringList &parts)
{
    TPDFields fields;
    static_cast<void>(fields.FillFromXML(parts[0]));
    fuzz::require(fields.GetCount() <= cPDFieldsMax, "at most 50 columns from XML");
    const QString xml = fields.GetXML();
    TPDFields again;
    fuzz::require(again.FillFromXML(xml), "the written form parses");
    fuzz::require(again.GetXML() == xml, "the written form reads back to itself");

    fields.FillFromStrings(parts[1], parts[2], parts[3], parts[4]);
    fuzz::require(fields.GetCount() <= cPDFieldsMax, "at most 50 columns from the texts");
    fields.FillSumType(parts[5], 2);
    fields.SetTextHeaderSeparated(parts[6]);
    fuzz::require(fields.GetCount() <= cPDFieldsMax, "at most 50 captions");
    for (int i = 0; i < fields.GetCount(); ++i)
        fields.AddToSum(i, parts[6]);
    static_cast<void>(fields.GetTextSumSeparated());
    static_cast<void>(fields.TextFromXMLData(parts[0]));

    const int32_t target = fuzz::pickOf(parts[2], 2000) + 1;
    fields.ResizeToMaxWidth(target);
    int32_t maxRight = 0;
    for (const TPDField &field : fields.Fields)
        maxRight = std::max(maxRight, field.EffectiveRight());
    // Rounding may add one per column at most.
    fuzz::require(maxRight <= std::max(target, 0) + cPDFieldsMax || maxRight <= 0 ||
                      fields.Fields.empty(),
                  "a resize keeps the columns within the target");
}

void fuzzPrintJob(const QStringList &parts)
{
    static TWinTiskQZ *tisk = [] {
        auto *t = new TWinTiskQZ;
        QPrinter &printer = PrinterQZ()->Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(fuzz::scratchDir() + u"/job.pdf"_s);
        return t;
    }();
    const QString ini = fuzz::scratchDir() + u"/printfonts.ini"_s;
    QFile file(ini);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(parts[7].toUtf8());
    file.close();
    tisk->LoadSettings(ini, true, false);
    tisk->FieldsFromStrings(parts[1], parts[2], parts[3], parts[4]);
    tisk->fHeaderc = parts[6];
    tisk->SetFontIndex(fuzz::pickOf(parts[5], 22));
    tisk->PrintData(parts[8].left(kFuzzPrintJobMax));
    fuzz::require(!PrinterQZ()->Printing(), "the job ends its document");
    fuzz::require(tisk->fFieldsDefs.GetCount() <= cPDFieldsMax, "at most 50 columns printed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 9);
    fuzzPrintFieldsLists(parts);
    fuzzPrintJob(parts);
    return 0;
}
