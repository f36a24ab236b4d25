#!/usr/bin/env python3
"""scripts/check-file-writes on scratch trees: each change by name, however it is spelt, and each
call not named as allowed fails it with the file and the call; the forms that write through a
descriptor or in memory, the file layer itself, and the tree as it is pass. A call that no
source spells is found in the built library."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-file-writes")

# (what the case shows, source, the words its finding holds, or None where it passes[, the
# source's name when not case.cpp]).
CASES = [
    ("std::filesystem under another name",
     """
     #include <filesystem>
     namespace fsys = std::filesystem;
     void gone(const char *n) { fsys::remove_all(n); }
     """, "changes a file by name"),
    ("a using directive of std::filesystem",
     """
     using namespace std::filesystem;
     void made(const char *n) { create_directories(n); }
     """, "changes a file by name"),
    ("a write mode on the next line",
     """
     void w(QFile &f) {
         f.open(
             QIODevice::WriteOnly);
     }
     """, "opens a file for writing"),
    ("a write mode held in a variable, QIODeviceBase's spelling",
     """
     void w(QFile &f) {
         const auto mode = QIODeviceBase::ReadWrite;
         f.open(mode);
     }
     """, "opens a file for writing"),
    ("a picture writer given a name", "void p(const QImage &i) { QImageWriter w(u\"a.jpg\"_s); }",
     "writes a picture by name"),
    ("a picture saved by name", "void p(const QImage &i, const QString &n) { i.save(n); }",
     "writes a picture by name"),
    ("a removal", "void r(const QString &n) { (void)QFile::remove(n); }", "removes by name"),
    ("an unlink in the global scope", "void r(const char *n) { ::unlink(n); }",
     "removes a file by name"),
    ("a folder made", "void m(const QString &n) { QDir().mkpath(n); }",
     "makes a folder by name"),
    ("a folder removed", "void m(const char *n) { rmdir(n); }",
     "makes or removes a folder by name"),
    ("a mode set", "void m(QFile &f) { f.setPermissions(QFile::ReadOwner); }",
     "changes a file's mode"),
    ("a cut by name", "void c(const char *n) { truncate(n, 0); }", "cuts a file by name"),
    ("a link", "void l(const char *a, const char *b) { symlink(a, b); }", "links by name"),
    ("times set by name", "void t(const char *n) { utimensat(0, n, nullptr, 0); }",
     "sets a file's times by name"),
    ("a process's output file", "void o(QProcess &p) { p.setStandardOutputFile(u\"o\"_s); }",
     "lets a process write a file by name"),
    ("a removal in a macro", "#define GONE(n) QFile::remove(n)\nvoid r() { GONE(u\"a\"_s); }",
     "removes by name"),
    ("an open by name with flags as a number",
     "void o(const char *n) { ::open(n, 01101, 0644); }",
     "opens a file by name with flags not spelt read-only"),
    ("an open by name with flags from a variable",
     "void o(const char *n, int flags) { int fd = openat(3, n, flags); }",
     "opens a file by name with flags not spelt read-only"),
    ("a system call by number", "void s(const char *a) { syscall(SYS_renameat2, 3, a, 3, a, 0); }",
     "makes a system call by number"),
    ("a mode made of a number", "void w(QFile &f) { f.open(QIODevice::OpenMode(2)); }",
     "opens a file with a mode not spelt read-only"),
    ("a mode from a function", "void w(QFile &f, const QString &n) { f.open(modeFor(n)); }",
     "opens a file with a mode not spelt read-only"),
    ("settings kept in a file by name",
     "void s(const QString &n) { QSettings(n, QSettings::IniFormat).setValue(u\"a\"_s, 1); }",
     "keeps settings in a file by name"),
    ("a temporary file", "bool t(const QString &n) { return QTemporaryFile(n).open(); }",
     "makes a temporary file by name"),
    ("a temporary file of the C library", "int t(char *n) { return mkstemp(n); }",
     "makes a temporary file by name"),
    ("a lock file", "bool l(const QString &n) { return QLockFile(n).lock(); }",
     "makes a lock file by name"),
    ("a file included under another name",
     "inline void r(const QString &n) { QFile::remove(n); }", "removes by name", "case.inl"),
    ("an open reached through a pointer to it",
     """
     #include <fcntl.h>
     int made(const char *n) {
         int (*opener)(const char *, int, ...) = ::open;
         return opener(n, 01101, 0644);
     }
     """, "names an open without calling it"),
    ("an open handed on by its plain name",
     "int made(const char *n) { return call(open, n, 01101); }",
     "names an open without calling it"),
    ("a PDF writer given a name", "void p(const QString &n) { QPdfWriter writer(n); }",
     "uses Qt's QPdfWriter, which is not named as allowed"),
    ("a text document writer given a name",
     "bool p(const QString &n, const QTextDocument *d) { return QTextDocumentWriter(n).write(d); }",
     "uses Qt's QTextDocumentWriter, which is not named as allowed"),
    ("a program that removes a file by name",
     "void r(const QString &n) { QProcess::execute(u\"rm\"_s, {u\"-f\"_s, n}); }",
     "starts a program"),
    ("a shell that removes a file by name",
     "void r(const std::string &n) { std::system((\"rm -f \" + n).c_str()); }",
     "starts a program"),
    ("reads, and functions and variables named open",
     """
     #include <fcntl.h>
     class Source { public: bool open(const QString &Name, int Flags); };
     Outcome open(const QString &FileName, const QString &LineSeparator);
     int r(const char *n, QFile &f, QStringView text) {
         const qsizetype open = text.indexOf(u'(');
         if (open < 0)
             return 0;
         int a = ::open(n, O_RDONLY | O_CLOEXEC);
         int b = openat(a, n, (O_RDONLY | O_NOFOLLOW));
         f.open(QIODevice::ReadOnly | QIODevice::Text);
         return a + b;
     }
     """, None),
    ("writes through a descriptor and in memory",
     """
     void w(int fd, const QImage &i) {
         QFile f;
         f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
         QBuffer buffer;
         buffer.open(QIODevice::WriteOnly);
         QImageWriter writer(&buffer, "png");
         QByteArray bytes;
         QDataStream s(&bytes, QIODevice::WriteOnly);
         QTextStream t{&bytes, QIODevice::Append};
         QString text = u"abc"_s;
         text.truncate(1);
         i.save(&buffer, "png");
         f.open(QIODevice::ReadOnly);
     }
     """, None),
]


def run(root, *arguments):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root] + list(arguments), cwd=root,
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text).lstrip("\n"))


class CheckFileWrites(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="checkfilewrites-")
        self.addCleanup(shutil.rmtree, self.root)

    def test_each_spelling_fails_with_file_and_call(self):
        for what, source, finding, *name in CASES:
            with self.subTest(what):
                name = name[0] if name else "case.cpp"
                shutil.rmtree(os.path.join(self.root, "src"), ignore_errors=True)
                write(os.path.join(self.root, "src", "framework", "base", name), source)
                # The file layer itself may do all of it.
                write(os.path.join(self.root, "src", "platform", "layer.cpp"), source)
                code, out = run(self.root)
                if finding is None:
                    self.assertEqual(code, 0, out)
                    continue
                self.assertEqual(code, 1, out)
                self.assertIn("src/framework/base/%s:" % name, out)
                self.assertIn(finding, out)
                self.assertNotIn("platform/layer.cpp", out)

    def test_the_tree_passes(self):
        code, out = run(os.path.join(os.path.dirname(SCRIPT), ".."))
        self.assertEqual(code, 0, out)

    def test_a_call_not_named_as_allowed_is_refused_in_the_library(self):
        cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
        if not cxx or not shutil.which("nm") or not shutil.which("ar"):
            self.skipTest("no compiler, nm or ar")
        # A macro of a header of the file layer starts a shell; another library's writer is
        # declared by hand. No source above the layer spells either.
        write(os.path.join(self.root, "src", "platform", "run.h"),
              "#include <cstdlib>\n#define RUN(c) system(c)\n"
              "extern \"C\" int save_to_name(const char *);\n")
        path = os.path.join(self.root, "src", "framework", "base", "run.cpp")
        write(path, '#include "../../platform/run.h"\n'
              'int run(const char *n) { return RUN(n) + save_to_name(n); }\n')
        built = os.path.join(self.root, "build", "src")
        os.makedirs(built)
        obj = os.path.join(self.root, "run.cpp.o")
        subprocess.run([cxx, "-c", path, "-o", obj], check=True)
        subprocess.run(["ar", "rcs", os.path.join(built, "libtessmar_base.a"), obj], check=True)
        code, out = run(self.root)
        self.assertEqual(code, 0, out)
        code, out = run(self.root, "--build", os.path.join(self.root, "build"))
        self.assertEqual(code, 1, out)
        self.assertIn("libtessmar_base.a(run.cpp.o): starts a program", out)
        self.assertIn("libtessmar_base.a(run.cpp.o): calls what is not named as allowed outside "
                      "the file layer: save_to_name", out)

    def test_a_call_no_source_spells_is_found_in_the_library(self):
        cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
        if not cxx or not shutil.which("nm") or not shutil.which("ar"):
            self.skipTest("no compiler, nm or ar")
        # A using declaration hides std::remove from the source check; its symbol stays.
        source = """
        #include <cstdio>
        using std::remove;
        int gone(const char *n) { return remove(n); }
        """
        built = os.path.join(self.root, "build", "src")
        os.makedirs(built)
        for folder, library in (("framework/base", "libtessmar_base.a"),
                                ("platform", "libtessmar_platform.a")):
            path = os.path.join(self.root, "src", folder, "gone.cpp" if folder != "platform"
                                else "layergone.cpp")
            write(path, source)
            obj = os.path.join(self.root, os.path.basename(path) + ".o")
            subprocess.run([cxx, "-c", path, "-o", obj], check=True)
            subprocess.run(["ar", "rcs", os.path.join(built, library), obj], check=True)
        code, out = run(self.root)
        self.assertEqual(code, 0, out)
        code, out = run(self.root, "--build", os.path.join(self.root, "build"))
        self.assertEqual(code, 1, out)
        self.assertIn("build/src/libtessmar_base.a(gone.cpp.o): removes a file by name", out)
        self.assertIn(": remove [in src/framework/base/gone.cpp]", out)
        self.assertNotIn("libtessmar_platform.a", out)

    def test_an_open_that_no_source_names_is_refused_in_the_library(self):
        cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
        if not cxx or not shutil.which("nm") or not shutil.which("ar") or \
                not shutil.which("objdump"):
            self.skipTest("no compiler, nm, ar or objdump")
        # A macro of a header of the file layer opens for writing; the source names no open.
        write(os.path.join(self.root, "src", "platform", "made.h"),
              "#include <fcntl.h>\n#define MAKE_FILE(n) open(n, 01101, 0644)\n")
        path = os.path.join(self.root, "src", "framework", "base", "made.cpp")
        write(path, '#include "../../platform/made.h"\nint made(const char *n) '
              '{ return MAKE_FILE(n); }\n')
        built = os.path.join(self.root, "build", "src")
        os.makedirs(built)
        obj = os.path.join(self.root, "made.cpp.o")
        subprocess.run([cxx, "-c", path, "-o", obj], check=True)
        subprocess.run(["ar", "rcs", os.path.join(built, "libtessmar_base.a"), obj], check=True)
        code, out = run(self.root)
        self.assertEqual(code, 0, out)
        code, out = run(self.root, "--build", os.path.join(self.root, "build"))
        self.assertEqual(code, 1, out)
        self.assertIn("libtessmar_base.a(made.cpp.o): opens a file by name with flags no source "
                      "shows", out)


if __name__ == "__main__":
    unittest.main()
