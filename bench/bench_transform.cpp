// Whole transforms beside xsltproc on the same data: (A) a 100,000-line CSV of 10 columns
// through 10 fields (one checked by a format code, one formula, one running action value) to
// CSV and to indented XML; (B) a 50 MB XML source of 200,000 items to CSV. xsltproc reads the
// CSV's data as XML (it reads no CSV) with a stylesheet doing the same per row. Each run is a
// child process: its wall time and its peak memory (maxrss).
#include "framework/base/errorobject.h"
#include "framework/formats/transformentry.h"
#include "framework/text/encodings.h"

#include "benchtable.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCsvLines = 100000;
constexpr int kXmlItems = 200000;

// Writes text in chunks through the encoding, so that making a file does not raise the peak.
class ChunkWriter
{
public:
    // The encoding is borrowed and must outlive the writer. A failed open is only remembered here;
    // callers ask ok() before they add text.
    ChunkWriter(const QString &path, const TEncoding *encoding) : m_file(path), m_enc(encoding)
    {
        m_ok = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    // Writes the last, partly filled chunk. It runs while m_file still exists, as members are
    // destroyed after this body. A file is therefore complete only once its writer has gone out of
    // scope.
    ~ChunkWriter() { flush(); }
    void add(const QString &text)
    {
        m_chunk += text;
        // The size counts UTF-16 units, so a chunk takes about 2 MB of memory before it is
        // written. The test follows the append, so a chunk ends with a whole added text and no
        // character is split between two conversions.
        if (m_chunk.size() > (1 << 20))
            flush();
    }
    void flush()
    {
        m_file.write(m_enc->GetBytes(m_chunk));
        m_chunk.clear();
    }
    bool ok() const { return m_ok; }

private:
    QFile m_file;
    const TEncoding *m_enc;
    QString m_chunk;
    bool m_ok = false;
};

// Ten cells that depend on i alone, so the CSV and its XML twin agree. For i = 25 they are 25,
// Položka 25, 35.5, 8, sklad4, kategorie 12, ks, 4, poznámka and X1. None holds a semicolon, a
// quote or a markup character, so the callers write them without escaping.
QStringList rowCells(int i)
{
    return {QString::number(i),
            u"Položka %1"_s.arg(i % 977),
            QString::number(10 + i % 500) + u".5"_s,
            QString::number(1 + i % 9),
            u"sklad%1"_s.arg(i % 7),
            u"kategorie %1"_s.arg(i % 13),
            u"ks"_s,
            QString::number(i % 21),
            u"poznámka"_s,
            u"X%1"_s.arg(i % 3)};
}

bool makeCsv(const QString &csvPath, const QString &xmlPath)
{
    ChunkWriter csv(csvPath, TEncoding::ANSI());
    ChunkWriter xml(xmlPath, TEncoding::UTF8());
    if (!csv.ok() || !xml.ok())
        return false;
    // The column names equal the element names of the XML twin, so the field paths of the
    // templates and the XPath of the stylesheets name the same data.
    csv.add(u"c1;c2;c3;c4;c5;c6;c7;c8;c9;c10\r\n"_s);
    xml.add(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rows>\n"_s);
    for (int i = 0; i < kCsvLines; ++i) {
        const QStringList cells = rowCells(i);
        csv.add(cells.join(u';') + u"\r\n"_s);
        QString r = u"<r>"_s;
        // The first arg fills both tags and the second the text: cell 0 of row 25 becomes
        // <c1>25</c1>.
        for (int c = 0; c < cells.size(); ++c)
            r += u"<c%1>%2</c%1>"_s.arg(c + 1).arg(cells.at(c));
        xml.add(r + u"</r>\n"_s);
    }
    xml.add(u"</rows>\n"_s);
    return true;
}

// About 50 MB: items of ten children with attributes and Czech texts.
bool makeBigXml(const QString &path)
{
    ChunkWriter xml(path, TEncoding::UTF8());
    if (!xml.ok())
        return false;
    xml.add(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<export><items>\n"_s);
    for (int i = 0; i < kXmlItems; ++i) {
        const QStringList cells = rowCells(i);
        QString r = u"<item id=\"%1\" kind=\"k%2\">"_s.arg(i).arg(i % 5);
        // Starts at 1 because cell 0 is already the id attribute. The children are thus f2 to f10,
        // and their numbers match the columns c2 to c10.
        for (int c = 1; c < cells.size(); ++c)
            r += u"<f%1>%2 a delší</f%1>"_s.arg(c + 1).arg(cells.at(c));
        xml.add(r + u"</item>\n"_s);
    }
    xml.add(u"</items></export>\n"_s);
    return true;
}

// The field list shared by both templates of transform A. TOTAL is computed from two fields of the
// same row, 35.5 * 8 = 284 for row 25. NR reads the action N, which starts at 0 and grows by 1, so
// the rows are numbered from 1. Columns c9 and c10 are not used.
const QString kFields = uR"(<fields><field name="ID" path="c1"/><field name="NAME" path="c2"/>
<field name="PRICE" path="c3" format="P"/><field name="QTY" path="c4"/>
<field name="TOTAL" formula="%PRICE%*%QTY%"/><field name="STORE" path="c5"/>
<field name="CAT" path="c6"/><field name="UNIT" path="c7"/><field name="LEVEL" path="c8"/>
<field name="NR" path="N"/></fields>
<actions><action name="N" initvalue="0" formula="%N%+1" format="%.0f"/></actions>)"_s;

void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    // The stylesheets carry no XML declaration, and without one a parser takes the bytes as UTF-8.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

// The file names here are the ones main hands to compare; a change has to be made in both places.
void writeTemplates(const QTemporaryDir &dir)
{
    // The inserted list has percent signs of its own, such as %PRICE%. They do no harm, as only a
    // percent sign with a digit is a place marker and arg is called just once.
    writeText(dir.filePath(u"a-csv.xml"_s),
              uR"(<transform version="2.1"><datasource><data type="csv"/>%1</datasource>
<destination encoding="UTF-8"><data type="csv"/></destination></transform>)"_s.arg(kFields));
    writeText(dir.filePath(u"a-xml.xml"_s),
              uR"(<transform version="2.1"><datasource><data type="csv"/>%1</datasource>
<destination encoding="UTF-8"><data type="xml"><itemtagname>row</itemtagname>
<nicexml depth="3"/></data></destination></transform>)"_s.arg(kFields));
    // A dot path takes an attribute of the item and a plain path a child element. The fields and
    // their order match the header that b-csv.xsl writes.
    writeText(dir.filePath(u"b-csv.xml"_s), uR"(<transform version="2.1"><datasource>
<data type="xml" oneitempath="export\items" oneitemtag="item"/><fields>
<field name="ID" path=".*id"/><field name="KIND" path=".*kind"/><field name="NAME" path="f2"/>
<field name="PRICE" path="f3"/><field name="QTY" path="f4"/><field name="STORE" path="f5"/>
</fields></datasource><destination encoding="UTF-8"><data type="csv"/></destination></transform>)"_s);

    // The same per row in XSLT 1.0: the running count is the row's position.
    const QString rowCsv =
        uR"x(<xsl:value-of select="concat(c1,';',c2,';',c3,';',c4,';',c3*c4,';',c5,';',c6,';',c7,';',c8,';',position())"/><xsl:text>&#13;&#10;</xsl:text>)x"_s;
    // A price that is no number gives NaN, which is not equal to itself, so the condition drops
    // such a row, as a counterpart to the format check of PRICE. position() counts only the rows
    // that are kept.
    writeText(dir.filePath(u"a-csv.xsl"_s),
              uR"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text" encoding="utf-8"/>
<xsl:template match="/"><xsl:text>ID;NAME;PRICE;QTY;TOTAL;STORE;CAT;UNIT;LEVEL;NR&#13;&#10;</xsl:text>
<xsl:for-each select="rows/r[number(c3) = number(c3)]">%1</xsl:for-each></xsl:template>
</xsl:stylesheet>)"_s.arg(rowCsv));
    // The raw string needs the delimiter x, because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    writeText(dir.filePath(u"a-xml.xsl"_s),
              uR"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="utf-8" indent="yes"/>
<xsl:template match="/"><datapack><xsl:for-each select="rows/r[number(c3) = number(c3)]">
<row><ID><xsl:value-of select="c1"/></ID><NAME><xsl:value-of select="c2"/></NAME>
<PRICE><xsl:value-of select="c3"/></PRICE><QTY><xsl:value-of select="c4"/></QTY>
<TOTAL><xsl:value-of select="c3*c4"/></TOTAL><STORE><xsl:value-of select="c5"/></STORE>
<CAT><xsl:value-of select="c6"/></CAT><UNIT><xsl:value-of select="c7"/></UNIT>
<LEVEL><xsl:value-of select="c8"/></LEVEL><NR><xsl:value-of select="position()"/></NR></row>
</xsl:for-each></datapack></xsl:template></xsl:stylesheet>)x"_s);
    writeText(dir.filePath(u"b-csv.xsl"_s),
              uR"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text" encoding="utf-8"/>
<xsl:template match="/"><xsl:text>ID;KIND;NAME;PRICE;QTY;STORE&#13;&#10;</xsl:text>
<xsl:for-each select="export/items/item"><xsl:value-of select="concat(@id,';',@kind,';',f2,';',f3,';',f4,';',f5)"/><xsl:text>&#13;&#10;</xsl:text></xsl:for-each>
</xsl:template></xsl:stylesheet>)x"_s);
}

// A child run: this program's transform or xsltproc; wall time and maxrss.
struct ChildRun
{
    // Wall time from before the fork until the child has been waited for, so process start is
    // included for both programs.
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Starts one program, waits for it and reads its resource use. A program that cannot be started
// shows as ok = false through exit code 127.
ChildRun runChild(const std::vector<std::string> &args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // execvp returns only on failure. _exit then ends the child without running exit handlers
        // or flushing output buffers copied from the parent.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // peak of all children so far.
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes.
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The body of a --run child: one transform in a fresh process, so that its peak memory holds
// nothing of the data making in the parent.
int runTransform(const char *tpl, const char *data, const char *out)
{
    // QCoreApplication keeps references to argc and argv, so both are locals that live as long as
    // app.
    int argc = 1;
    char name[] = "bench_transform";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TErr err;
    const int result =
        TransformTemplateFile(&err, QString::fromLocal8Bit(tpl), QString::fromLocal8Bit(data),
                              QString::fromLocal8Bit(out), nullptr, -1, {});
    if (result != 1)
        std::fprintf(stderr, "transform failed: %s\n", qPrintable(err.EStr()));
    // TransformTemplateFile returns 1 for success, which is turned into the exit code 0 that
    // runChild expects.
    return result == 1 ? 0 : 1;
}

// The member pointer picks the figure, so one function serves both time and memory.
double medianOf(const std::vector<ChildRun> &runs, double ChildRun::*field)
{
    std::vector<double> v;
    for (const ChildRun &r : runs)
        v.push_back(r.*field);
    return benchtable::median(v);
}

void compare(const char *self, const char *figure, const QTemporaryDir &dir, const QString &tpl,
             const QString &data, const QString &sheet, const QString &xmlData)
{
    // Both programs write to the same path in turn; only time and memory are compared, not the
    // contents.
    const std::string out = dir.filePath(u"out.dat"_s).toStdString();
    std::vector<ChildRun> own, peer;
    // The two programs alternate, so a slow spell of the machine touches both, and the median of
    // three drops a single outlier.
    for (int i = 0; i < 3; ++i) {
        own.push_back(runChild({self, "--run", dir.filePath(tpl).toStdString(),
                                dir.filePath(data).toStdString(), out}));
        peer.push_back(runChild({"xsltproc", "-o", out, dir.filePath(sheet).toStdString(),
                                 dir.filePath(xmlData).toStdString()}));
    }
    if (!own.front().ok || !peer.front().ok)
        std::fprintf(stderr, "%s: a run failed (project %d, xsltproc %d)\n", figure, own.front().ok,
                     peer.front().ok);
    benchtable::row(std::string(figure) + " time vs xsltproc", medianOf(own, &ChildRun::seconds),
                    medianOf(peer, &ChildRun::seconds), "s", "<= 1.0");
    benchtable::row(std::string(figure) + " peak memory vs xsltproc",
                    medianOf(own, &ChildRun::peakMb), medianOf(peer, &ChildRun::peakMb), "MB",
                    "< 1.0");
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the data are made: the children are this same program, and without this
    // branch each would start the whole benchmark again.
    if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
        return runTransform(argv[2], argv[3], argv[4]);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Both writers are gone when these functions return, so the files are complete for the sizes
    // printed below and for the children.
    if (!makeCsv(dir.filePath(u"a.csv"_s), dir.filePath(u"a.xml"_s)) ||
        !makeBigXml(dir.filePath(u"b.xml"_s))) {
        std::fprintf(stderr, "cannot write the data in %s\n", qPrintable(dir.path()));
        return 1;
    }
    writeTemplates(dir);
    std::printf("files: A %lld bytes of CSV (%lld as XML for xsltproc), B %lld bytes of XML\n",
                static_cast<long long>(QFile(dir.filePath(u"a.csv"_s)).size()),
                static_cast<long long>(QFile(dir.filePath(u"a.xml"_s)).size()),
                static_cast<long long>(QFile(dir.filePath(u"b.xml"_s)).size()));
    // The transform reads the CSV while xsltproc gets the same rows as a.xml.
    compare(argv[0], "Transform A: CSV 100k x 10 to CSV", dir, u"a-csv.xml"_s, u"a.csv"_s,
            u"a-csv.xsl"_s, u"a.xml"_s);
    compare(argv[0], "Transform A: CSV 100k x 10 to indented XML", dir, u"a-xml.xml"_s, u"a.csv"_s,
            u"a-xml.xsl"_s, u"a.xml"_s);
    // Here both programs read the same b.xml, as the source is XML already.
    compare(argv[0], "Transform B: XML 50 MB, 200k items to CSV", dir, u"b-csv.xml"_s, u"b.xml"_s,
            u"b-csv.xsl"_s, u"b.xml"_s);
    return 0;
}
