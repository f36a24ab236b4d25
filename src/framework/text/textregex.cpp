#include "textregex_p.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

struct CodeFree
{
    void operator()(pcre2_code *p) const { pcre2_code_free(p); }
};
struct MatchDataFree
{
    void operator()(pcre2_match_data *p) const { pcre2_match_data_free(p); }
};
struct MatchContextFree
{
    void operator()(pcre2_match_context *p) const { pcre2_match_context_free(p); }
};

// One compiled form of a pattern with its match data.
struct CompiledForm
{
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_data, MatchDataFree> matchData;

    explicit operator bool() const { return code && matchData; }
};

// Every item calls out, so that the budget counts the steps of the whole search.
constexpr uint32_t compileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_AUTO_CALLOUT;

CompiledForm compileForm(QStringView pattern, uint32_t extraOptions)
{
    CompiledForm form;
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    form.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
                                  PCRE2_SIZE(pattern.size()), compileOptions | extraOptions, &err,
                                  &errOffset, nullptr));
    if (form.code)
        form.matchData.reset(pcre2_match_data_create_from_pattern(form.code.get(), nullptr));
    return form;
}

// A pattern compiled for valid UTF-16, checked once per text, and on demand for texts with
// lone surrogates. The check on every call of a tolerant form would make a replace loop
// quadratic.
struct CompiledPattern
{
    QString pattern;
    CompiledForm valid;
    CompiledForm tolerant;

    CompiledForm *formFor(bool textIsValid)
    {
        if (textIsValid)
            return &valid;
        if (!tolerant)
            tolerant = compileForm(pattern, PCRE2_MATCH_INVALID_UTF);
        return tolerant ? &tolerant : nullptr;
    }
};

// Steps left for the running search; the callout spends the pattern's weight per item reached.
struct Budget
{
    uint64_t left = 0;
    uint64_t weight = 1;
};

int spendStep(pcre2_callout_block *, void *data)
{
    Budget *budget = static_cast<Budget *>(data);
    if (budget->left < budget->weight)
        return PCRE2_ERROR_MATCHLIMIT;
    budget->left -= budget->weight;
    return 0;
}

// A step of a pattern with many groups copies a large backtracking frame: such a step counts
// as several.
uint64_t stepWeight(const CompiledForm &form)
{
    size_t frameSize = 0;
    if (pcre2_pattern_info(form.code.get(), PCRE2_INFO_FRAMESIZE, &frameSize) != 0)
        return 1;
    return 1 + frameSize / detail::kRegexFrameBytesPerStep;
}

// Line loops run the same few patterns over and over: keep the last ones compiled, per thread.
class PatternCache
{
public:
    CompiledPattern *get(QStringView pattern)
    {
        for (CompiledPattern &c : m_entries)
            if (c.valid && c.pattern == pattern)
                return &c;
        CompiledPattern &slot = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        slot = CompiledPattern{};
        slot.valid = compileForm(pattern, 0);
        if (!slot.valid) {
            slot = CompiledPattern{};
            return nullptr;
        }
        slot.pattern = pattern.toString();
        return &slot;
    }

    // The match context with the budget for a search of a pattern of that step weight over
    // text.
    pcre2_match_context *context(QStringView text, uint64_t weight)
    {
        if (!m_context) {
            m_context.reset(pcre2_match_context_create(nullptr));
            if (!m_context)
                return nullptr;
            pcre2_set_depth_limit(m_context.get(), detail::kRegexDepthLimit);
            pcre2_set_heap_limit(m_context.get(), detail::kRegexHeapLimitKiB);
            pcre2_set_callout(m_context.get(), spendStep, &m_budget);
        }
        pcre2_set_match_limit(m_context.get(), uint32_t(detail::kRegexMatchLimit / weight));
        m_budget.weight = weight;
        m_budget.left =
            detail::kRegexBudgetBase + detail::kRegexBudgetPerUnit * uint64_t(text.size());
        return m_context.get();
    }

private:
    std::array<CompiledPattern, 4> m_entries;
    size_t m_next = 0;
    Budget m_budget;
    std::unique_ptr<pcre2_match_context, MatchContextFree> m_context;
};

PatternCache &cache()
{
    thread_local PatternCache c;
    return c;
}

enum class Step { Match, NoMatch, Failed };

// One whole search or replace of a pattern over a text, under one budget.
struct Search
{
    CompiledForm *form = nullptr;
    pcre2_match_context *context = nullptr;
    uint32_t matchOptions = PCRE2_NOTEMPTY;

    bool start(QStringView pattern, QStringView text)
    {
        CompiledPattern *cp = cache().get(pattern);
        if (!cp)
            return false;
        const bool valid = text.isValidUtf16();
        form = cp->formFor(valid);
        if (valid)
            matchOptions |= PCRE2_NO_UTF_CHECK;
        if (!form)
            return false;
        context = cache().context(text, stepWeight(*form));
        return context;
    }

    // One match from offset; empty matches are never accepted.
    Step matchAt(QStringView text, qsizetype offset) const
    {
        const int rc = pcre2_match(form->code.get(), reinterpret_cast<PCRE2_SPTR>(text.utf16()),
                                   PCRE2_SIZE(text.size()), PCRE2_SIZE(offset), matchOptions,
                                   form->matchData.get(), context);
        if (rc >= 0)
            return Step::Match;
        return rc == PCRE2_ERROR_NOMATCH ? Step::NoMatch : Step::Failed;
    }
};

// Group index by name or number; -1 when there is no such group.
int groupIndex(const CompiledForm &cp, QStringView ref)
{
    if (ref.isEmpty())
        return -1;
    bool numeric = false;
    const int n = ref.toInt(&numeric);
    uint32_t count = 0;
    pcre2_pattern_info(cp.code.get(), PCRE2_INFO_CAPTURECOUNT, &count);
    if (numeric)
        return n >= 0 && uint32_t(n) <= count ? n : -1;
    const QString name = ref.toString();
    const int idx =
        pcre2_substring_number_from_name(cp.code.get(), reinterpret_cast<PCRE2_SPTR>(name.utf16()));
    return idx > 0 ? idx : -1;
}

void appendGroup(QString &out, const CompiledForm &cp, QStringView text, int group)
{
    if (group < 0 || uint32_t(group) >= pcre2_get_ovector_count(cp.matchData.get()))
        return;
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(cp.matchData.get());
    const PCRE2_SIZE b = ov[2 * group], e = ov[2 * group + 1];
    if (b == PCRE2_UNSET || e < b)
        return;
    out.append(text.sliced(qsizetype(b), qsizetype(e - b)));
}

// Reads a number of one or two digits at i; two only when that group exists.
int readGroupNumber(const CompiledForm &cp, QStringView r, qsizetype &i)
{
    uint32_t count = 0;
    pcre2_pattern_info(cp.code.get(), PCRE2_INFO_CAPTURECOUNT, &count);
    int n = r[i].digitValue();
    ++i;
    if (i < r.size() && r[i].isDigit() && uint32_t(n * 10 + r[i].digitValue()) <= count) {
        n = n * 10 + r[i].digitValue();
        ++i;
    }
    return n;
}

// Reads "{ref}" or "<ref>" at i (i on the opening bracket); -2 when not well formed.
int readBracedGroup(const CompiledForm &cp, QStringView r, qsizetype &i, QChar close)
{
    const qsizetype end = r.indexOf(close, i + 1);
    if (end < 0)
        return -2;
    const int g = groupIndex(cp, r.sliced(i + 1, end - i - 1));
    i = end + 1;
    return g;
}

void appendReplacement(QString &out, const CompiledForm &cp, QStringView text, QStringView r)
{
    qsizetype i = 0;
    while (i < r.size()) {
        const QChar c = r[i];
        if ((c != u'$' && c != u'\\') || i + 1 >= r.size()) {
            out.append(c);
            ++i;
            continue;
        }
        const QChar n = r[i + 1];
        if (n == c) { // "$$" or "\\"
            out.append(c);
            i += 2;
        } else if (n.isDigit()) {
            i += 1;
            appendGroup(out, cp, text, readGroupNumber(cp, r, i));
        } else if (c == u'$' && n == u'&') {
            appendGroup(out, cp, text, 0);
            i += 2;
        } else if ((c == u'$' && n == u'{') ||
                   (c == u'\\' && n == u'g' && i + 2 < r.size() && r[i + 2] == u'<')) {
            qsizetype j = c == u'$' ? i + 1 : i + 2;
            const int g = readBracedGroup(cp, r, j, c == u'$' ? u'}' : u'>');
            if (g == -2) {
                out.append(c);
                ++i;
                continue;
            }
            appendGroup(out, cp, text, g);
            i = j;
        } else {
            out.append(c);
            ++i;
        }
    }
}

} // namespace

bool detail::regexFind(QStringView Pattern, QStringView Text)
{
    Search search;
    return search.start(Pattern, Text) && search.matchAt(Text, 0) == Step::Match;
}

bool detail::regexReplace(QStringView Pattern, QStringView Text, QStringView Replacement,
                          QString &Result)
{
    Search search;
    if (!search.start(Pattern, Text))
        return false;
    const CompiledForm &cp = *search.form;
    QString out;
    bool matched = false;
    qsizetype copied = 0;
    qsizetype offset = 0;
    while (offset <= Text.size()) {
        const Step step = search.matchAt(Text, offset);
        if (step == Step::Failed)
            return false;
        if (step == Step::NoMatch)
            break;
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(cp.matchData.get());
        const qsizetype b = std::max(qsizetype(ov[0]), copied);
        const qsizetype e = std::max(qsizetype(ov[1]), b);
        if (!matched)
            out.reserve(Text.size() + Replacement.size());
        matched = true;
        out.append(Text.sliced(copied, b - copied));
        appendReplacement(out, cp, Text, Replacement);
        copied = e;
        offset = e > offset ? e : offset + 1;
    }
    if (!matched)
        return false;
    out.append(Text.sliced(copied));
    Result = out;
    return true;
}
