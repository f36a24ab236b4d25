// XML documents at scale: loads, walks and saves a generated 50 MB file and
// reports wall time and peak memory of each phase beside `xmllint --noout` on
// the same file. Load+walk is also run in child processes of this program, once
// through the document and once through pugixml alone (parsing in place and
// walking), so that each variant's peak memory is its own maxrss (wait4).
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlwriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "benchtable.h"

#include <pugixml.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
            for (TALXMLNode a = n.AttributeNodes().First(); a; a = a.NextSibling()) {
                ++w.attributes;
                w.textChars += a.TextLength();
            }
        } else {
            w.textChars += n.TextLength();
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

// The same walk through pugixml alone: names, attribute values and text lengths.
Walked walkPugi(pugi::xml_node root)
{
    Walked w;
    pugi::xml_node n = root;
    while (n) {
        if (n.type() == pugi::node_element) {
            ++w.elements;
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                ++w.attributes;
                w.textChars += qsizetype(std::strlen(a.value()));
            }
        } else {
            w.textChars += qsizetype(std::strlen(n.value()));
        }
        if (const pugi::xml_node child = n.first_child()) {
            n = child;
            continue;
        }
        while (n && n != root && !n.next_sibling())
            n = n.parent();
        if (!n || n == root)
            break;
        n = n.next_sibling();
    }
    return w;
}

// Child process: load and walk the file one way; prints the seconds taken.
int runVariant(const char *variant, const char *path)
{
    const auto start = std::chrono::steady_clock::now();
    qint64 elements = 0;
    if (std::strcmp(variant, "project") == 0) {
        TALXMLDocument doc;
        if (!doc.LoadFromFile(QString::fromLocal8Bit(path)))
            return 1;
        elements = walk(doc.DocumentElement()).elements;
    } else {
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QByteArray bytes = file.readAll();
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(bytes.data(), size_t(bytes.size()), pugi::parse_full,
                                     pugi::encoding_utf8))
            return 1;
        elements = walkPugi(doc.document_element()).elements;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(elements));
    return elements > 0 ? 0 : 1;
}

struct ChildRun
{
    double seconds = 0;
    double peakMb = 0;
};

// Runs this program (or xmllint) as a child; its own time (or the wall time for xmllint) and
// its maxrss.
ChildRun runChild(const std::vector<std::string> &args, bool ownTime)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.seconds =
        ownTime ? std::atof(out.c_str())
                : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.seconds = 0;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// Load+walk beside pugixml alone and beside xmllint, medians of interleaved child runs.
void compareLoadWalk(const char *self, const QString &source)
{
    const std::string path = source.toStdString();
    std::vector<ChildRun> project, pugi, lint;
    // Page faults of a few hundred megabytes vary from run to run on a virtual machine: the
    // medians of many runs.
    for (int i = 0; i < 11; ++i) {
        project.push_back(runChild({self, "--variant", "project", path}, true));
        pugi.push_back(runChild({self, "--variant", "pugixml", path}, true));
        lint.push_back(runChild({"xmllint", "--noout", path}, false));
    }
    const auto med = [](const std::vector<ChildRun> &runs, double ChildRun::*field) {
        std::vector<double> v;
        for (const ChildRun &r : runs)
            v.push_back(r.*field);
        return benchtable::median(v);
    };
    const double pTime = med(project, &ChildRun::seconds);
    const double pPeak = med(project, &ChildRun::peakMb);
    benchtable::row("XML load+walk 50 MB time vs pugixml alone", pTime,
                    med(pugi, &ChildRun::seconds), "s", "<= 1.1");
    benchtable::row("XML load+walk 50 MB peak memory vs pugixml alone", pPeak,
                    med(pugi, &ChildRun::peakMb), "MB", "<= 1.05");
    benchtable::row("XML load+walk 50 MB time vs xmllint --noout", pTime,
                    med(lint, &ChildRun::seconds), "s", "-");
    benchtable::row("XML load+walk 50 MB peak memory vs xmllint --noout", pPeak,
                    med(lint, &ChildRun::peakMb), "MB", "-");
}

void report(const char *phase, qint64 ms, long peak, const char *note = "")
{
    std::printf("%-28s %8lld ms %10ld kB peak  %s\n", phase, static_cast<long long>(ms), peak,
                note);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--variant") == 0)
        return runVariant(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0)
        return makeFile(QString::fromLocal8Bit(argv[2])) < 0;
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

    compareLoadWalk("/proc/self/exe", source);

    // What was saved is still XML.
    lint.start(u"xmllint"_s, {u"--noout"_s, saved, nice});
    if (!lint.waitForFinished(600000) || lint.exitCode() != 0) {
        std::fprintf(stderr, "saved files rejected: %s\n", lint.readAllStandardError().constData());
        return 1;
    }
    return 0;
}
