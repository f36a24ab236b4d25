/*
 * Keeps the active compatibility codes as a comma list and mirrors them in an array of atomic
 * switches. Every change is made under one mutex: the list is normalized, combined with the
 * earlier one according to Mode, and all switches are computed anew. Questions by code text go to
 * the list under the same mutex, while the switches can be read without it. A code's enum value is
 * the index both of its name and of its switch.
 */
#include "compatcodes.h"

#include "seplists.h"

#include "platform/rtlstrings.h"

#include <mutex>

namespace detail {
// recompute fills the first ccCodeCount switches from the code names and sets the one at
// kCompatC2SecondSwitch separately. Static storage starts as false, so every code is off at first.
std::atomic<bool> gCompatSwitches[ccCodeCount + 1];
} // namespace detail

namespace {

// The order must match TCompatCode, because the enum value is the index here: an entry moved alone
// would give its switch to another code. Too few names still compile and leave null views at the
// end.
constexpr QStringView kCodeNames[ccCodeCount] = {
    u"1",    u"1a",   u"1b",   u"1c",  u"1d",   u"1e",   u"1f",  u"1g",   u"1h",  u"1i",  u"1j",
    u"1j2",  u"1k",   u"1l",   u"1m",  u"1m2",  u"1n",   u"1o",  u"1o2",  u"1o3", u"1o4", u"1p",
    u"1q",   u"1r",   u"1s",   u"1t1", u"1t2",  u"1u",   u"1va", u"1vb",  u"1vc", u"1vd", u"1w",
    u"1x",   u"1y",   u"1z",   u"2",   u"2a",   u"2b",   u"2c",  u"2d",   u"2e",  u"2f",  u"2g",
    u"2j",   u"2k",   u"2m",   u"2n",  u"2o",   u"2p",   u"2r",  u"2s",   u"2t",  u"2u",  u"2v",
    u"2w",   u"2x",   u"2y",   u"2z",  u"3",    u"3a",   u"3b",  u"3c",   u"3d",  u"3e",  u"3f",
    u"3g",   u"3h",   u"3i",   u"3m",  u"3n",   u"3n2",  u"3p",  u"4",    u"4a",  u"4b",  u"4c",
    u"5",    u"5a",   u"5b",   u"5c",  u"6",    u"6a1",  u"6a2", u"6a3",  u"6a4", u"6a5", u"6a6",
    u"6a7",  u"6a7b", u"6a8",  u"6a9", u"6b1",  u"6b2",  u"6b3", u"6b32", u"6b4", u"7",   u"8",
    u"9",    u"a",    u"a1",   u"a2",  u"a3",   u"a4",   u"a5",  u"a6",   u"a7",  u"a8",  u"a8z",
    u"a9",   u"b",    u"b1",   u"b2",  u"b3",   u"b4",   u"b5",  u"b6",   u"b7",  u"b8",  u"b9",
    u"c",    u"ca",   u"c1",   u"c1a", u"c2",   u"c3",   u"c4",  u"c5",   u"c6",  u"c7",  u"c8",
    u"c9",   u"e1",   u"e2",   u"e3",  u"e4",   u"e6",   u"e7",  u"e8",   u"e8a", u"e9",  u"f1",
    u"f2",   u"f4",   u"f5",   u"f6",  u"f7",   u"f8",   u"f9",  u"g3",   u"g4",  u"g5",  u"g6",
    u"g7",   u"g8",   u"g9",   u"h2",  u"h3",   u"h4",   u"h5",  u"h6",   u"h8",  u"h9",  u"i",
    u"i1",   u"i2",   u"i3",   u"i4",  u"i5",   u"i6",   u"i7",  u"i8",   u"i9",  u"j1",  u"j2",
    u"j3",   u"j4",   u"j5",   u"j5a", u"j6",   u"j7",   u"j72", u"j8",   u"j9",  u"k1",  u"k2",
    u"k3",   u"k4",   u"k41",  u"k42", u"k43",  u"k5",   u"k6",  u"k7",   u"k8",  u"k9",  u"l",
    u"m2",   u"m3",   u"m4",   u"m5",  u"m6",   u"m7",   u"m8",  u"n1",   u"n2",  u"n3",  u"n4",
    u"n5",   u"n6",   u"n7",   u"n8",  u"n9",   u"o1",   u"o2",  u"o3",   u"o4",  u"o5",  u"o6",
    u"o7",   u"o8",   u"o9",   u"p1",  u"p2",   u"p3",   u"p4",  u"p5",   u"p5d", u"p6",  u"p7",
    u"p8",   u"p9",   u"q",    u"q1",  u"q2",   u"q3",   u"q4",  u"q5",   u"q6",  u"q7",  u"q8",
    u"q9",   u"r4",   u"r6",   u"r7",  u"r8",   u"r9",   u"s1",  u"s2",   u"s3",  u"s4",  u"s5",
    u"s6",   u"s7",   u"s8",   u"s9",  u"t1",   u"t2",   u"t3",  u"t4",   u"t5",  u"t6",  u"t8",
    u"t9",   u"u1",   u"u2",   u"u3",  u"u4",   u"u5",   u"u6",  u"u7",   u"u9",  u"v",   u"vi",
    u"vr",   u"vp",   u"v1",   u"v2",  u"v3",   u"v4",   u"v5",  u"v6",   u"v7a", u"v8",  u"v9",
    u"w",    u"w1",   u"w2",   u"w3",  u"w7",   u"w8",   u"w9",  u"x",    u"x1",  u"x2",  u"x3",
    u"x4",   u"x5",   u"x6",   u"x7",  u"x8",   u"x9",   u"x0",  u"xa",   u"xb",  u"xc",  u"y",
    u"y1",   u"y2",   u"y3",   u"y3a", u"y4",   u"y5",   u"y6",  u"y7",   u"y8",  u"y9",  u"y0",
    u"y0a",  u"y0b",  u"y0c",  u"y0d", u"y0e",  u"y0f",  u"y0g", u"y0h",  u"z",   u"z1",  u"z1a",
    u"z2",   u"z3",   u"z4",   u"z4a", u"z5",   u"z6",   u"z7",  u"z8",   u"z9",  u"za",  u"zb0",
    u"zb1",  u"zb2",  u"zc",   u"zd",  u"ze",   u"zf",   u"zg",  u"zh2",  u"zi",  u"zj",  u"zk",
    u"zm1",  u"zm2",  u"zn1",  u"zn2", u"zo",   u"zo2",  u"zp",  u"zq",   u"zr1", u"zr2", u"zr3",
    u"zr32", u"zr33", u"zr4",  u"zr5", u"zr51", u"zr52", u"zs",  u"zs2",  u"zt",  u"zu",  u"zv",
    u"zv1",  u"zv2",  u"zv3",  u"zw",  u"zx",   u"zy",   u"zz",  u"zz1",  u"zz2", u"zz3", u"zz4",
    u"zz5",  u"zz6",  u"zz7",  u"zz8", u"zz8a", u"zz8b", u"zz9", u"cm1",  u"cm2", u"cm3", u"cm4",
    u"corx", u"corb", u"cm5a", u"cm6", u"cm7",  u"cm8",  u"cm9",
};

struct CompatState
{
    std::mutex mutex;
    // The list last set with Mode 0; Mode 1 starts from it.
    QString base;
    // The list in effect, from which the switches are computed.
    QString active;
    bool applied = false;
    bool z2Allowed = false;
};

CompatState &state()
{
    // Created on first use, so calls made while other static objects are being initialized already
    // find it ready.
    static CompatState s;
    return s;
}

// The list with every item trimmed and empty items dropped, so that blanks around the commas
// do not hide a code from the membership test.
QString normalized(QStringView codes)
{
    QString out;
    for (QStringView item : codes.split(u',')) {
        item = TrimView(item);
        if (item.isEmpty())
            continue;
        // The comma goes in front of every kept item but the first, so dropped items leave no
        // double commas: " a1, ,b2 " becomes "a1,b2".
        if (!out.isEmpty())
            out += u',';
        out += item;
    }
    return out;
}

bool listed(QStringView code, QStringView active, bool z2Allowed)
{
    // Without permission z2 counts as off even when it is listed; the list itself is not changed.
    if (!z2Allowed && SameText(TrimView(code), u"z2"))
        return false;
    return ItemInSepList(code, active);
}

void recompute(QStringView active, bool z2Allowed)
{
    // The caller holds the mutex. Each switch is stored on its own and without ordering, so a
    // reader without the mutex may see some new values next to old ones while this runs.
    for (int c = 0; c < ccCodeCount; ++c)
        detail::gCompatSwitches[c].store(listed(kCodeNames[c], active, z2Allowed),
                                         std::memory_order_relaxed);
    // A copy of cc_c2, so it has to follow the loop that sets it.
    detail::gCompatSwitches[detail::kCompatC2SecondSwitch].store(
        detail::gCompatSwitches[cc_c2].load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Overrides what the loop stored for these two codes, which always get the same value: "corx"
    // alone turns both on, "corx,corb" or "corb" alone turns both off.
    const bool corx = ItemInSepList(u"corx", active) && !ItemInSepList(u"corb", active);
    detail::gCompatSwitches[cc_corx].store(corx, std::memory_order_relaxed);
    detail::gCompatSwitches[cc_corb].store(corx, std::memory_order_relaxed);
}

} // namespace

void SetCompatibilityCodes(QStringView Codes, int Mode)
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    const QString codes = normalized(Codes);
    // Mode 0 replaces both lists. Mode 1 applies Codes to the base list, which discards changes
    // made by earlier Mode 2 calls; Mode 2 applies them to the active list, so such calls add up.
    switch (Mode) {
    case 0:
        s.base = codes;
        s.active = codes;
        break;
    case 1:
        s.active = normalized(ApplyListSpecTo(codes, s.base));
        break;
    case 2:
        s.active = normalized(ApplyListSpecTo(codes, s.active));
        break;
    default:
        // Any other Mode leaves both lists as they are, but the call still counts as applied.
        break;
    }
    recompute(s.active, s.z2Allowed);
    s.applied = true;
}

void SetCompatZ2Allowed(bool Allowed)
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    s.z2Allowed = Allowed;
    // The active list keeps z2 while it is forbidden, so allowing it again turns it back on
    // without setting the codes anew.
    recompute(s.active, s.z2Allowed);
}

bool CompatZ2Allowed()
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    return s.z2Allowed;
}

bool IsCompatCode(QStringView Code)
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    // Asks the list and not the switches, so a code without an entry in kCodeNames can be found
    // too.
    return listed(Code, s.active, s.z2Allowed);
}

QString BaseCompatCodes()
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    return s.base;
}

QString ActiveCompatCodes()
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    return s.active;
}

bool CompatCodesApplied()
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    return s.applied;
}

void ClearCompatibilityCodes()
{
    CompatState &s = state();
    std::lock_guard lock(s.mutex);
    s.base.clear();
    s.active.clear();
    s.applied = false;
    // The permission is withdrawn as well, so z2 has to be allowed again after clearing.
    s.z2Allowed = false;
    for (auto &sw : detail::gCompatSwitches)
        sw.store(false, std::memory_order_relaxed);
}

QStringView CompatCodeName(TCompatCode Code)
{
    // A value outside the table gives a null view instead of reading past its ends.
    return Code >= 0 && Code < ccCodeCount ? kCodeNames[Code] : QStringView();
}

bool CompatCodeByName(QStringView Name, TCompatCode &Code)
{
    const QStringView name = TrimView(Name);
    // Code is written only on a match; an unknown name leaves the caller's value untouched.
    for (int c = 0; c < ccCodeCount; ++c) {
        if (SameText(kCodeNames[c], name)) {
            Code = TCompatCode(c);
            return true;
        }
    }
    return false;
}
