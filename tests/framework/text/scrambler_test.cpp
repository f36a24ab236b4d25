/*
 * Checks the keyed scrambling of bytes and text together with the outer forms laid over it: none,
 * Base64, twin letters and the low-byte escape. Expected bytes come from a Python script and from
 * threePassScramble, both written apart from the tested routines, while other tests encode, decode
 * and compare with the starting value. Further tests cover what builds on this: password values,
 * crypt blocks inside a text, name=value lists and packets scrambled behind a header. The password
 * tests share the installed text hooks, so they hand ScopedRestore a call that installs empty
 * ones.
 */
#include "framework/text/scrambler.h"
#include "framework/text/texthooks.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Gives the bytes 0 to 255 in rising order, so control bytes, the escape byte 1 and values above
// 127 take part. The counter is an int because an eight-bit one would wrap before it reached 256.
QByteArray everyByte()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    return all;
}

// Key 0 leaves the bytes unscrambled. The halves of 0xFFFFFFFF are equal, so both passes start
// from the same key, and 0x80000001 overflows when tripled, to 0x80000003.
const uint32_t kKeys[] = {0, 1, 0x12345678u, 0xFFFFFFFFu, 0x80000001u, 0xDEADBEEFu};

} // namespace

// The byte layout is shared with the server, so it is checked against an independent
// implementation of the two keyed passes, written from the description of the algorithm.
TEST(Scrambler, MatchesIndependentImplementationByteForByte)
{
    // The 256-byte input is the one whose Base64 text needs several lines: 57 bytes fill a line of
    // 76 characters, so it makes four full lines and a rest of 28 bytes.
    const QList<QByteArray> inputs = {QByteArray("x"), QByteArray("abc"), everyByte(),
                                      QByteArray("heslo123")};
    // One request line per pair of key and input, the key in decimal and the bytes in hex, so that
    // no input byte can be taken for a space or a line end.
    QByteArray request;
    for (uint32_t key : kKeys)
        for (const QByteArray &in : inputs)
            request += QByteArray::number(key) + ' ' + in.toHex() + '\n';
    // The script XORs the key into a four-byte window that moves on by one byte and triples the
    // key each time. The four appended blanks give the last windows room and are cut off at the
    // end; their value never reaches the data, since XOR works byte by byte. Key 0 returns early
    // because the reversal would otherwise still take place. Base64 lines end in CR LF with none
    // after the last, and the answer is sent as hex so that these breaks don't split its rows.
    const QList<QByteArray> expected =
        pythonOutput(u"import sys, base64\n"
                     u"def swap(k): return ((k << 16) | (k >> 16)) & 0xFFFFFFFF\n"
                     u"def scramble(data, k):\n"
                     u"    n = len(data)\n"
                     u"    if k == 0: return bytes(data)\n"
                     u"    w = bytearray(data) + b'    '\n"
                     u"    def one_pass(k):\n"
                     u"        for i in range(n):\n"
                     u"            x = int.from_bytes(w[i:i + 4], 'little') ^ k\n"
                     u"            w[i:i + 4] = x.to_bytes(4, 'little')\n"
                     u"            k = (k * 3) & 0xFFFFFFFF\n"
                     u"    k2 = swap(k)\n"
                     u"    one_pass(k)\n"
                     u"    w[:n] = w[:n][::-1]\n"
                     u"    one_pass(k2)\n"
                     u"    return bytes(w[:n])\n"
                     u"for line in sys.stdin.read().split('\\n')[:-1]:\n"
                     u"    k, h = line.split(' ')\n"
                     u"    s = scramble(bytes.fromhex(h), int(k))\n"
                     u"    b64 = base64.encodebytes(s).rstrip(b'\\n').replace(b'\\n', b'\\r\\n')\n"
                     u"    print(s.hex(), b64.hex())"_s,
                     {}, request)
            .split('\n');
    // Rows are matched by position alone, so these loops must run in the same order as those that
    // built the request.
    qsizetype row = 0;
    for (uint32_t key : kKeys)
        for (const QByteArray &in : inputs) {
            // If the script printed too few rows, the test ends here instead of reading past the
            // list.
            ASSERT_LT(row, expected.size());
            const QList<QByteArray> want = expected[row++].split(' ');
            ASSERT_EQ(want.size(), 2);
            QByteArray raw = in;
            ASSERT_TRUE(ScrambleBytes(raw, key, sofNone));
            EXPECT_EQ(raw, QByteArray::fromHex(want[0])) << "key " << key;
            QByteArray b64 = in;
            ASSERT_TRUE(ScrambleBytes(b64, key, sofBase64));
            EXPECT_EQ(b64, QByteArray::fromHex(want[1])) << "key " << key;
        }
}

TEST(Scrambler, RoundTripsEveryOuterFormKeyAndLength)
{
    QList<QByteArray> inputs;
    for (int b = 0; b < 256; ++b)
        inputs.append(QByteArray(1, char(b)));
    // The slices start at n * 5 so that each length gets different bytes; the last one covers
    // bytes 200 to 239 and still fits into the 256.
    for (int n = 2; n <= 40; ++n)
        inputs.append(everyByte().mid(n * 5, n));
    inputs.append(everyByte());
    inputs.append(everyByte().repeated(9));
    for (uint8_t form : {sofNone, sofBase64, sofTwinChars, sofLowByteEscape})
        for (uint32_t key : kKeys)
            for (const QByteArray &in : inputs) {
                QByteArray bytes = in;
                ASSERT_TRUE(ScrambleBytes(bytes, key, form));
                if (form == sofNone) {
                    EXPECT_EQ(bytes.size(), in.size());
                    // Short inputs may come back unchanged: with key 0xFFFFFFFF a single byte is
                    // XORed with 0xFF in both passes, which cancels out.
                    if (key != 0 && in.size() > 3) {
                        EXPECT_NE(bytes, in);
                    }
                }
                ASSERT_TRUE(UnscrambleBytes(bytes, key, form)) << int(form) << ' ' << key;
                EXPECT_EQ(bytes, in) << "form " << int(form) << " key " << key;
            }
}

TEST(Scrambler, TextFormsRoundTripThroughAnsi)
{
    // The sample mixes Czech letters with the control characters 1 to 3, which the low-byte escape
    // rewrites, and with quotes and separators.
    const QString text = u"Příliš žluťoučký kůň \x01\x02\x03 '\"=;"_s;
    for (uint32_t key : kKeys) {
        EXPECT_EQ(UnscrambleTwinChars(ScrambleToTwinChars(text, key), key), text) << key;
        EXPECT_EQ(UnscrambleBase64(ScrambleToBase64(text, key), key), text) << key;
        for (uint8_t form : {sofNone, sofLowByteEscape}) {
            QString s = text;
            ASSERT_TRUE(ScrambleTextVar(s, key, form));
            ASSERT_TRUE(UnscrambleTextVar(s, key, form));
            EXPECT_EQ(s, text) << key << ' ' << int(form);
        }
    }
    // A wrong key gives something else, not the text.
    EXPECT_NE(UnscrambleTwinChars(ScrambleToTwinChars(text, 7), 8), text);
}

// With key 0 the outer form can be checked by hand. Twin letters write each half byte as a letter
// from A for 0 to P for 15, high half first: 'a' is 0x61 and becomes "GB".
TEST(Scrambler, KeyZeroOnlyConvertsTheOuterForm)
{
    EXPECT_EQ(ScrambleToTwinChars(u"abc"_s, 0), u"GBGCGD"_s);
    EXPECT_EQ(UnscrambleTwinChars(u"GBGCGD"_s, 0), u"abc"_s);
    EXPECT_EQ(ScrambleToBase64(u"abc"_s, 0), u"YWJj"_s);
    QByteArray low("\x01\x02\x03\x04", 4);
    ASSERT_TRUE(ScrambleBytes(low, 0, sofLowByteEscape));
    // Bytes 1 to 3 become byte 1 followed by the digit '1' to '3', and byte 4 stays as it is. The
    // literal is cut into pieces because "\x01" directly followed by "1" would be read as one
    // longer hex escape.
    EXPECT_EQ(low, QByteArray("\x01"
                              "1\x01"
                              "2\x01"
                              "3\x04"));
}

// A failed decode must return false and also clear the bytes, so a caller can't go on with
// half-decoded data. Both keys are tried because the outer form is rejected whether or not a keyed
// pass would follow.
TEST(Scrambler, BadInputFailsWithEmptyResult)
{
    struct Case
    {
        QByteArray input;
        uint8_t form;
    };
    // Q lies past P and small letters are not accepted; blanks are trimmed down to nothing; the
    // last case ends in an escape byte with no digit behind it.
    const Case cases[] = {
        {QByteArray(), sofNone},
        {QByteArray(), sofBase64},
        {QByteArray("GBGQ"), sofTwinChars},
        {QByteArray("gbgc"), sofTwinChars},
        {QByteArray("   "), sofTwinChars},
        {QByteArray("ab\x01"), sofLowByteEscape},
    };
    for (const Case &c : cases)
        for (uint32_t key : {0u, 0x12345678u}) {
            QByteArray bytes = c.input;
            EXPECT_FALSE(UnscrambleBytes(bytes, key, c.form)) << c.input.toStdString();
            EXPECT_TRUE(bytes.isEmpty());
        }
    // The first pair "GB" is valid, yet nothing of it may remain once "XX" fails.
    QString text = u"GBXX"_s;
    EXPECT_FALSE(UnscrambleTextVar(text, 5, sofTwinChars));
    EXPECT_TRUE(text.isEmpty());
    QString empty;
    EXPECT_FALSE(ScrambleTextVar(empty, 5, sofBase64));
}

TEST(Scrambler, TwinLettersAreTrimmedAndAnOddLastLetterIgnored)
{
    // Seven letters make three pairs, and the single G left over is dropped without an error.
    EXPECT_EQ(UnscrambleTwinChars(u"GBGCGDG"_s, 0), u"abc"_s);
    EXPECT_EQ(UnscrambleTwinChars(u"  GBGCGD\r\n"_s, 0), u"abc"_s);
    const QString scrambled = ScrambleToTwinChars(u"tajne"_s, 99);
    EXPECT_EQ(UnscrambleTwinChars(scrambled + u"K"_s, 99), u"tajne"_s);
}

TEST(Scrambler, ResolvesStoredPasswordValues)
{
    // Prompt hooks stay installed until replaced, so the call that installs empty hooks is tied to
    // this scope.
    const ScopedRestore noPrompt([] { InstallTextHooks({}); });
    const uint32_t key = 0x5A5A1234u;
    // A leading '=' marks plain text and just that one sign is removed, so "==x" gives "=x". Other
    // values are decoded as twin letters with the key, and a value that doesn't decode, such as
    // "NOTTWIN" with its T, gives an empty string.
    EXPECT_EQ(ResolvePasswordValue(u"=abc"_s, key), u"abc"_s);
    EXPECT_EQ(ResolvePasswordValue(u"="_s, key), QString());
    EXPECT_EQ(ResolvePasswordValue(u"==x"_s, key), u"=x"_s);
    EXPECT_EQ(ResolvePasswordValue(ScrambleToTwinChars(u"Heslo1"_s, key), key), u"Heslo1"_s);
    EXPECT_EQ(ResolvePasswordValue(u"NOTTWIN"_s, key), QString());
    // Without a prompt "?" is read as twin letters, which it is not.
    EXPECT_FALSE(hasPasswordPromptRoutine());
    EXPECT_EQ(ResolvePasswordValue(u"?"_s, key), QString());
}

TEST(Scrambler, QuestionMarkAsksThroughTheInstalledPrompt)
{
    const ScopedRestore noPrompt([] { InstallTextHooks({}); });
    QString caption, prompt, options;
    bool answer = true;
    TTextHooks hooks;
    // The hook captures local variables by reference, so it must not be called after this test
    // ends. It fills value even when it returns false, which lets the test tell a refused prompt
    // from an empty answer.
    hooks.PasswordPrompt = [&](const QString &c, const QString &p, QString &value,
                               const QString &o) {
        caption = c;
        prompt = p;
        options = o;
        value = u"typed"_s;
        return answer;
    };
    InstallTextHooks(hooks);
    // The question mark alone selects the prompt; the text behind it doesn't show up in the
    // result.
    EXPECT_EQ(ResolvePasswordValue(u"?anything"_s, 1), u"typed"_s);
    EXPECT_EQ(caption, u"Pro přístup je nutné heslo"_s);
    EXPECT_EQ(prompt, u"Zadej heslo"_s);
    EXPECT_EQ(options, u"1"_s);
    // On refusal the typed value must be dropped although the hook has written it.
    answer = false;
    EXPECT_EQ(ResolvePasswordValue(u"?"_s, 1), QString());
    // Other values never reach the prompt.
    EXPECT_EQ(ResolvePasswordValue(u"=plain"_s, 1), u"plain"_s);
}

TEST(Scrambler, CryptBlocksEncodeAndDecode)
{
    const uint32_t key = 4242;
    // The markers are found in either letter case, and the second block has no end marker, so it
    // runs to the end of the text.
    const QString plain = u"a={$crypt}tajné heslo{$CRYPTEND};b=1;c={$CRYPT}druhé"_s;
    QString text = plain;
    bool changed = false;
    // The last two arguments allow decoding and encoding, in this order. With both set, plain
    // blocks are encoded and the new blocks are not decoded again by the same call.
    ASSERT_TRUE(ProcessCryptBlocks(text, changed, key, true, true));
    EXPECT_TRUE(changed);
    const QString first = ScrambleToBase64(u"tajné heslo"_s, key);
    const QString second = ScrambleToBase64(u"druhé"_s, key);
    EXPECT_EQ(text, u"a={$CRYPTED}"_s + first + u"{$CRYPTEDEND};b=1;c={$CRYPTED}"_s + second +
                        u"{$CRYPTEDEND}"_s);

    // Encoding again finds no plain block; decoding restores both blocks with both markers.
    const QString encoded = text;
    ASSERT_TRUE(ProcessCryptBlocks(text, changed, key, false, true));
    EXPECT_FALSE(changed);
    EXPECT_EQ(text, encoded);
    ASSERT_TRUE(ProcessCryptBlocks(text, changed, key, true, false));
    EXPECT_TRUE(changed);
    // Decoding writes the markers in capitals and adds the end marker that was left out, so the
    // result differs from the first text in these places.
    EXPECT_EQ(text, u"a={$CRYPT}tajné heslo{$CRYPTEND};b=1;c={$CRYPT}druhé{$CRYPTEND}"_s);
}

TEST(Scrambler, CryptBlocksDecodeOnlyWhenNothingWasEncoded)
{
    const uint32_t key = 7;
    // One scrambled and one plain block stand side by side. Encoding the plain one takes
    // precedence, so the scrambled one must stay as it is although decoding is allowed.
    QString text = u"{$CRYPTED}"_s + ScrambleToBase64(u"x"_s, key) + u"{$CRYPTEDEND} {$CRYPT}y"_s;
    bool changed = false;
    ASSERT_TRUE(ProcessCryptBlocks(text, changed, key, true, true));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(text.startsWith(u"{$CRYPTED}"_s + ScrambleToBase64(u"x"_s, key)));
    EXPECT_TRUE(
        text.endsWith(u" {$CRYPTED}"_s + ScrambleToBase64(u"y"_s, key) + u"{$CRYPTEDEND}"_s));

    QString none = u"no markers"_s;
    // Set to true beforehand to show that the call itself resets the flag when it finds no marker.
    changed = true;
    ASSERT_TRUE(ProcessCryptBlocks(none, changed, key, true, true));
    EXPECT_FALSE(changed);
    EXPECT_EQ(none, u"no markers"_s);
}

// A plain block that itself holds a scrambled-block marker comes back exactly as written.
TEST(Scrambler, CryptBlocksRoundTripBlockHoldingAMarker)
{
    const QString plain = u"{$CRYPT}x {$CRYPTED}abc{$CRYPTEND} tail"_s;
    QString text = plain;
    bool changed = false;
    // Base64 has no braces or dollar signs, so the inner marker can't be mistaken for a block
    // start while the text is encoded.
    ASSERT_TRUE(ProcessCryptBlocks(text, changed, 3, false, true));
    ASSERT_TRUE(ProcessCryptBlocks(text, changed, 3, true, false));
    EXPECT_EQ(text, plain);
}

// An empty block fails because scrambling an empty text fails. The changed flag is set all the
// same, so a caller has to look at the return value first.
TEST(Scrambler, CryptBlockThatCannotBeScrambledFails)
{
    QString text = u"{$CRYPT}{$CRYPTEND}"_s;
    bool changed = false;
    EXPECT_FALSE(ProcessCryptBlocks(text, changed, 3, false, true));
    EXPECT_TRUE(changed);
}

TEST(Scrambler, ListValuesAndWholeLines)
{
    const uint32_t key = 0xABCDEF01u;
    const QStringList original = {u"user=jan"_s, u"pass=tajné=heslo"_s, u"[section]"_s,
                                  u"empty="_s};
    QStringList list = original;
    // With false as the last argument the value behind the first '=' is scrambled, so
    // "tajné=heslo" is taken whole. Lines without '=' or with an empty value stay untouched.
    ASSERT_TRUE(ScrambleListValues(&list, key, sofTwinChars, false));
    EXPECT_EQ(list[0], u"user="_s + ScrambleToTwinChars(u"jan"_s, key));
    EXPECT_EQ(list[1], u"pass="_s + ScrambleToTwinChars(u"tajné=heslo"_s, key));
    EXPECT_EQ(list[2], u"[section]"_s);
    EXPECT_EQ(list[3], u"empty="_s);
    ASSERT_TRUE(UnscrambleListValues(&list, key, sofTwinChars, false));
    EXPECT_EQ(list, original);

    // With true the whole line is scrambled, the section line included.
    ASSERT_TRUE(ScrambleListValues(&list, key, sofBase64, true));
    EXPECT_EQ(list[2], ScrambleToBase64(u"[section]"_s, key));
    ASSERT_TRUE(UnscrambleListValues(&list, key, sofBase64, true));
    EXPECT_EQ(list, original);

    EXPECT_FALSE(ScrambleListValues(nullptr, key, sofNone, true));
    // Decoding stops at the first bad value: "GBGC" has already become "ab", "QQ" fails, and the
    // third line keeps its scrambled text. After a failure the list is therefore partly converted.
    QStringList bad = {u"a=GBGC"_s, u"b=QQ"_s, u"c=GBGC"_s};
    EXPECT_FALSE(UnscrambleListValues(&bad, 0, sofTwinChars, false));
    EXPECT_EQ(bad, (QStringList{u"a=ab"_s, u"b=QQ"_s, u"c=GBGC"_s}));
}

TEST(Scrambler, TailScrambleMatchesTheWholeFormBehindAHeader)
{
    // The payload starts at offset 13, which is no multiple of four, so word-wise steps can't
    // count on alignment.
    const QByteArray header("HEADER-13byte");
    for (const uint32_t key : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
        for (const int length : {1, 2, 3, 4, 5, 9, 64, 1000}) {
            SCOPED_TRACE(testing::Message() << "key " << key << " length " << length);
            QByteArray payload(length, '\0');
            for (int i = 0; i < length; ++i)
                payload[i] = char(i * 37 + 11);
            QByteArray expected = payload;
            ASSERT_TRUE(length == 0 || ScrambleBytes(expected, key, sofNone));
            QByteArray packet = header + payload;
            // Room is reserved before the address is taken, because reserving may itself move the
            // bytes.
            packet.reserve(packet.size() + 4);
            const char *before = packet.constData();
            ScrambleTail(packet, header.size(), key);
            EXPECT_EQ(packet.constData(), before); // scrambled where it lies
            EXPECT_EQ(packet.first(header.size()), header);
            EXPECT_EQ(packet.sliced(header.size()), expected);
        }
    }
}

// The two keyed passes with the reversal between them, byte by byte, as the algorithm states them.
QByteArray threePassScramble(QByteArray w, uint32_t k, bool encode)
{
    const auto swap = [](uint32_t v) { return v << 16 | v >> 16; };
    // Swapping the halves twice gives back the key, so starting from the swapped key runs the two
    // passes in reverse order and undoes the scrambling.
    if (!encode)
        k = swap(k);
    // carry holds the key bytes still due for the following positions, which replaces the
    // four-byte window. With key 0x102 the first byte is XORed with 0x02 and 0x01 is left; the
    // tripled key 0x306 then makes it 0x307, so the second byte gets 0x07.
    const auto pass = [&w](uint32_t key) {
        uint32_t carry = 0;
        for (qsizetype i = 0; i < w.size(); ++i, key *= 3u) {
            carry ^= key;
            w[i] = char(uchar(w[i]) ^ uchar(carry));
            carry >>= 8;
        }
    };
    pass(k);
    std::reverse(w.begin(), w.end());
    pass(swap(k));
    return w;
}

// Lengths on both sides of the kept masks, and more keys in turn than are kept at once.
TEST(Scrambler, TailFormsMatchTheKeyedPassesForEveryLengthAndManyKeys)
{
    // 256 * 4200 is 1,075,200 bytes, enough for the longest length of 1,048,577.
    QByteArray payload = everyByte().repeated(4200);
    const QByteArray header("HEADER-13byte");
    for (const int length : {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 2047, 2048, 2049, 3000, 512009,
                             1 << 20, (1 << 20) + 1}) {
        for (uint32_t round = 0; round < 7; ++round) {
            // The key must not become 0 here, since threePassScramble would still reverse the
            // bytes while the tested routines leave them alone. None of these products equals its
            // length, so it never does.
            const uint32_t key = 0x9E3779B9u * (round + 1) ^ uint32_t(length);
            SCOPED_TRACE(testing::Message() << "key " << key << " length " << length);
            const QByteArray plain = payload.first(length);
            const QByteArray expected = threePassScramble(plain, key, true);
            QByteArray packet = header + plain;
            ScrambleTail(packet, header.size(), key);
            EXPECT_EQ(packet.sliced(header.size()), expected);
            // Checks the helper against itself first, so that a later mismatch points to the
            // tested routines.
            EXPECT_EQ(threePassScramble(expected, key, false), plain);
            UnscrambleTail(packet, header.size(), key);
            EXPECT_EQ(packet, header + plain);
            QByteArray bytes = expected;
            ASSERT_TRUE(UnscrambleBytes(bytes, key, sofNone));
            EXPECT_EQ(bytes, plain);
        }
    }
}

TEST(Scrambler, RandomPrefixBytesAreNever255AndCoverTheRest)
{
    std::vector<int> seen(256, 0);
    uchar bytes[4096];
    // 64 rounds of 4096 bytes give 262,144 draws, about 1,028 for each of the 255 allowed values,
    // so a value missing by chance is practically ruled out.
    for (int round = 0; round < 64; ++round) {
        SecureRandomBytesNo255(bytes, int(sizeof bytes));
        for (const uchar b : bytes)
            ++seen[b];
    }
    EXPECT_EQ(seen[255], 0);
    for (int b = 0; b < 255; ++b)
        EXPECT_GT(seen[b], 0) << b;
}
