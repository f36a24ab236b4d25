// Regular expressions of the search and replace kinds (PCRE2, 16-bit). Patterns come from
// command files, so every match runs under match and depth limits, and a whole search or
// replace under one step budget; a search that hits them counts as failed instead of running on.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace detail {

// Limits applied to every match: backtracking steps, nesting of backtracking points and the
// memory for them (KiB). Ordinary patterns on lines of several megabytes stay far below them.
constexpr unsigned kRegexMatchLimit = 2'000'000;
constexpr unsigned kRegexDepthLimit = 500'000;
constexpr unsigned kRegexHeapLimitKiB = 64 * 1024;
// The steps of one whole search or replace, over every start position and every match: a base
// and a share per code unit of the text, so that long texts are never cut by their length alone.
constexpr uint64_t kRegexBudgetBase = 10'000'000;
constexpr uint64_t kRegexBudgetPerUnit = 128;
// Each step of a pattern counts once more for every this many bytes of its backtracking frame
// (which grows with the number of groups), and its match limit shrinks alike.
constexpr size_t kRegexFrameBytesPerStep = 256;

// True when Pattern matches a non-empty part of Text. A bad pattern or a match stopped by the
// limits gives False.
bool regexFind(QStringView Pattern, QStringView Text);

// Every non-empty match of Pattern replaced by Replacement, in which "$n", "${n}", "${name}",
// "\n" and "\g<name>" insert a group, "$&" the whole match, "$$" a "$" and "\\" a backslash.
// False, with Result untouched, when nothing was replaced: no match, a bad pattern, or a
// match stopped by the limits (the text then stays as it was).
[[nodiscard]] bool regexReplace(QStringView Pattern, QStringView Text, QStringView Replacement,
                                QString &Result);

} // namespace detail
