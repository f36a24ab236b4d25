// Leak-checker suppressions of the sanitizer build: leaks inside system libraries that the tests
// reach through Qt, not allocations of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}
