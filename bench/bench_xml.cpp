// XML documents at scale: loads, walks and saves a generated 50 MB file and
// reports wall time and peak memory of each phase beside `xmllint --noout` on
// the same file.
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlwriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kTargetBytes = 50LL * 1024 * 1024;

// A value in kB from /proc/self/status ("VmHWM:", "VmRSS:"); 0 without it.
long statusKb(QByteArrayView key)
{
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Peak resident memory of this process in kB since the last reset.
long peakKb()
{
    if (const long kb = statusKb("VmHWM:"))
        return kb;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentKb()
{
    return statusKb("VmRSS:");
}

// Lets the next phase's peak be measured on its own (Linux: resets VmHWM to the
// current RSS).
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Records with attributes, Czech text, markup characters, CDATA and comments,
// written in chunks so that making the file does not raise the peak.
qint64 makeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data source=\"bench\">\n");
    QByteArray chunk;
    for (int i = 0; file.size() + chunk.size() < kTargetBytes; ++i) {
        chunk += QStringLiteral("  <record I001=\"%1\" kind=\"%2\" active=\"%3\">\n"
                                "    <I002>Položka číslo %1 &amp; spol.</I002>\n"
                                "    <I003>%4</I003>\n"
                                "    <price unit=\"Kč\">%5</price>\n"
                                "    <note><![CDATA[<b>%1</b> žluťoučký kůň]]></note>\n"
                                "    <!-- record %1 -->\n"
                                "  </record>\n")
                     .arg(i)
                     .arg(i % 7)
                     .arg(i % 3 ? u"1"_s : u"0"_s)
                     .arg(u"8594%1"_s.arg(i % 1000, 3, 10, QChar(u'0')))
                     .arg(i * 1.25, 0, 'f', 2)
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.write("</data>\n");
    return file.size();
}

struct Walked
{
    qint64 elements = 0;
    qint64 attributes = 0;
    qint64 textChars = 0;
};

// Depth-first over every node without recursion, reading names, attributes and
// texts.
Walked walk(const TALXMLNode &root)
{
    Walked w;
    TALXMLNode n = root;
    while (n) {
        if (n.NodeType() == ntElement) {
            ++w.elements;
            w.attributes += n.AttributeCount();
            for (TALXMLNode a = n.AttributeNodes().First(); a; a = a.NextSibling())
                w.textChars += a.Text().size();
        } else {
            w.textChars += n.Text().size();
        }
        if (const TALXMLNode child = n.FirstChild()) {
            n = child;
            continue;
        }
        while (n && n != root && !n.NextSibling())
            n = n.ParentNode();
        if (!n || n == root)
            break;
        n = n.NextSibling();
    }
    return w;
}

void report(const char *phase, qint64 ms, long peak, const char *note = "")
{
    std::printf("%-28s %8lld ms %10ld kB peak  %s\n", phase, static_cast<long long>(ms), peak,
                note);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"bench.xml"_s);
    const QString saved = dir.filePath(u"saved.xml"_s);
    const QString nice = dir.filePath(u"nice.xml"_s);
    const qint64 size = makeFile(source);
    if (size < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    std::printf("file: %lld bytes; resident before loading: %ld kB\n", static_cast<long long>(size),
                currentKb());

    QElapsedTimer timer;
    {
        TALXMLDocumentQZ doc;
        resetPeak();
        timer.start();
        if (!doc.LoadFromFile(source)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(doc.LastError()));
            return 1;
        }
        report("load", timer.elapsed(), peakKb());

        resetPeak();
        timer.restart();
        const Walked w = walk(doc.DocumentElement());
        const QByteArray counts = QStringLiteral("%1 elements, %2 attributes, %3 text chars")
                                      .arg(w.elements)
                                      .arg(w.attributes)
                                      .arg(w.textChars)
                                      .toUtf8();
        report("walk", timer.elapsed(), peakKb(), counts.constData());

        resetPeak();
        timer.restart();
        if (!doc.TALXMLDocument::SaveToFile(saved))
            return 1;
        report("save (own writer)", timer.elapsed(), peakKb());

        doc.AlXMLNodeQZFlags = alnfNiceFormat | alnfUseXMLReferencesOnly;
        resetPeak();
        timer.restart();
        if (!doc.SaveToFile(nice))
            return 1;
        report("save (nice format)", timer.elapsed(), peakKb());
    }

    QProcess lint;
    timer.restart();
    lint.start(u"xmllint"_s, {u"--noout"_s, source});
    if (!lint.waitForFinished(600000) || lint.exitCode() != 0) {
        std::fprintf(stderr, "xmllint failed: %s\n", lint.readAllStandardError().constData());
        return 1;
    }
    const qint64 lintMs = timer.elapsed();
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    report("xmllint --noout", lintMs, children.ru_maxrss);

    // What was saved is still XML.
    lint.start(u"xmllint"_s, {u"--noout"_s, saved, nice});
    if (!lint.waitForFinished(600000) || lint.exitCode() != 0) {
        std::fprintf(stderr, "saved files rejected: %s\n", lint.readAllStandardError().constData());
        return 1;
    }
    return 0;
}
