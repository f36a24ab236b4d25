/*
 * Turns the text of a formula into a tree and computes its value. SetFormula lower-cases the text,
 * and nextLex feeds tokens to the descent from expression through term to factor and leaf, which
 * share the current token, the one before it and a count of open parentheses. A second lexing
 * keeps the token list, so that SetFormulaReusing can put new texts into the leaves instead of
 * parsing again. Calc needs a tree from such a parse and walks it with a stack of values. Syntax
 * and arithmetic errors go through raise, which records the text and throws.
 */
#include "calcexpress.h"

#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Token kinds and node kinds share one range of numbers, so a token's kind can become its node's
// kind unchanged. The lexer does not produce nodeNegate; term makes it. The gap from 10 to 27
// belongs to functionNames.
enum Lex {
    lexEnd = 0,
    lexOpen = 1,
    lexClose = 2,
    lexPlus = 3,
    lexMinus = 4,
    lexMul = 5,
    lexDiv = 6,
    lexNumber = 7,
    lexVariable = 8,
    nodeNegate = 9,
    lexPower = 31,
};

struct FunctionName
{
    QStringView name;
    int kind;
};

// Spellings with the same number are aliases, and the number selects the case in apply. A new kind
// must also fall into the range factor accepts as a function, and without a case in apply it would
// evaluate to 0.
constexpr FunctionName functionNames[] = {
    {u"cos", 10},    {u"sin", 11},    {u"tg", 12},    {u"ctg", 13},       {u"abs", 14},
    {u"sgn", 15},    {u"sign", 15},   {u"sqrt", 16},  {u"ln", 17},        {u"exp", 18},
    {u"arcsin", 19}, {u"arccos", 20}, {u"arctg", 21}, {u"arctan", 21},    {u"arcctg", 22},
    {u"sh", 23},     {u"sinh", 23},   {u"ch", 24},    {u"cosh", 24},      {u"th", 25},
    {u"tanh", 25},   {u"cth", 26},    {u"coth", 26},  {u"heaviside", 27}, {u"h", 27},
};

// The comparison is exact, which suffices because the formula was lower-cased before lexing.
int functionKind(QStringView name)
{
    for (const FunctionName &f : functionNames)
        if (f.name == name)
            return f.kind;
    return lexVariable;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The parser descends once per open parenthesis; deeper nesting would exhaust the stack. Long
// chains of operators make deep trees too, so evaluating and freeing do not recurse.
constexpr int maxDepth = 1000;
const QString errTooDeep = u"příliš složitý výraz"_s;

const QString errDivZero = u"dělení nulou"_s;
const QString errDomain = u"neplatný argument funkce"_s;
const QString errOverflow = u"přetečení rozsahu čísla"_s;

} // namespace

struct TCalcExpress::Node
{
    int kind = 0;
    QString text;
    long double number = 0;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;

    Node() = default;
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;
};

TCalcExpress::Node::~Node()
{
    // The subtree is taken apart one node at a time: a chain of a million terms frees like one.
    std::vector<std::unique_ptr<Node>> pending;
    // Moves the children out of a node, so that by the time the node is destroyed its own
    // destructor finds nothing below it and the call depth stays constant.
    const auto take = [&pending](Node &node) {
        if (node.left)
            pending.push_back(std::move(node.left));
        if (node.right)
            pending.push_back(std::move(node.right));
    };
    take(*this);
    while (!pending.empty()) {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        take(*node);
    }
}

ECalcExpressError::ECalcExpressError(const QString &text)
    : std::runtime_error(text.toStdString()), m_text(text)
{}

TCalcExpress::TCalcExpress(const TFormatSettings &aFormatSettings)
    : FFormula(u"0"_s), FormatSettinsInt(aFormatSettings)
{}

// Defined here because destroying the unique_ptr to Node needs the complete type, which the header
// only declares.
TCalcExpress::~TCalcExpress() = default;

// Replaces the recorded text rather than adding to it, and sets fErr for evaluation errors too.
// After a division by zero the tree stays, but fErr makes SetFormulaReusing parse the next formula
// in full.
void TCalcExpress::raise(QStringView message)
{
    fErr = true;
    m_errText =
        (m_shownFormula.isEmpty() ? FFormula : m_shownFormula) + u" Error:"_s + message.toString();
    throw ECalcExpressError(m_errText);
}

void TCalcExpress::SetFormula(QStringView value)
{
    Tree.reset();
    fErr = false;
    // Saved now because raise overwrites m_errText; the handler below puts the earlier text in
    // front of the new one.
    const QString before = m_errText;
    FFormula = LowerCase(value);
    Pos = 1;
    PrevLex = Curlex = lexEnd;
    Bc = 0;
    m_lexCount = 0;
    m_leaves.clear();
    m_tokens.clear();
    try {
        nextLex();
        Tree = expression();
        // Bc is back at 0 only when the parentheses balance: "(1" ends with 1 and "1)" with -1,
        // and neither keeps a tree.
        if (Bc != 0)
            Tree.reset();
        // The parse does not store its tokens, so they are read once more, in the same order,
        // which makes the indexes in m_leaves valid for m_tokens.
        if (Tree && !lexAll(value, m_tokens))
            Tree.reset();
    } catch (const ECalcExpressError &e) {
        // The nodes built before the error are already freed, but m_leaves still holds their
        // addresses. It may be read only while Tree is set, which NumberLeafAt and
        // SetFormulaReusing test first.
        Tree.reset();
        fErr = true;
        m_errText = (before.isEmpty() ? u"\r\n"_s : before + u"\r\n"_s) + u"Init "_s +
                    (m_shownFormula.isEmpty() ? value.toString() : m_shownFormula) + u"\r\n"_s +
                    e.text();
    }
}

// Runs the lexer alone over value. On success FFormula stays the new text, so later evaluation
// errors quote it; on failure the old formula, error text and flag come back, and the SetFormula
// that follows reports the error once.
bool TCalcExpress::lexAll(QStringView value, std::vector<Token> &tokens)
{
    const QString formula = FFormula;
    const QString errText = m_errText;
    const bool err = fErr;
    const int lexCount = m_lexCount;
    tokens.clear();
    FFormula = LowerCase(value);
    Pos = 1;
    PrevLex = Curlex = lexEnd;
    bool ok = true;
    try {
        do {
            nextLex();
            tokens.push_back({Curlex, curText, m_tokenStart});
        } while (Curlex != lexEnd);
    } catch (const ECalcExpressError &) {
        ok = false;
    }
    if (!ok) {
        FFormula = formula;
        m_errText = errText;
        fErr = err;
    }
    m_lexCount = lexCount;
    return ok;
}

bool TCalcExpress::setLeafText(Node &node, const QString &text)
{
    // A leaf of the same text keeps its number (the formula's own constants mostly).
    if (node.text == text)
        return true;
    node.text = text;
    // Only number leaves are converted here. The text of a variable leaf is read by leafValue at
    // each evaluation.
    if (node.kind == lexNumber && !TryStrToFloat(node.text, node.number, FormatSettinsInt)) {
        node.text.clear(); // no number of its own: read again by the next formula
        return false;
    }
    return true;
}

// The indexes fit because the caller has compared the token counts. On false some leaves already
// hold new values, so the tree must be parsed anew before use.
bool TCalcExpress::refreshLeaves(const std::vector<Token> &tokens)
{
    for (const auto &[node, index] : m_leaves)
        if (!setLeafText(*node, tokens[size_t(index)].text))
            return false;
    return true;
}

int TCalcExpress::NumberLeafAt(qsizetype start, qsizetype length) const
{
    if (!Tree)
        return -1;
    for (size_t i = 0; i < m_leaves.size(); ++i) {
        const auto &[node, index] = m_leaves[i];
        const Token &token = m_tokens[size_t(index)];
        // Start and length must both match: a "5" put behind a "1" is part of the token "15",
        // which begins one character earlier, so the answer is -1.
        if (node->kind == lexNumber && token.start == start && token.text.size() == length)
            return int(i);
    }
    return -1;
}

// The index must come from NumberLeafAt on the tree still held, as a new parse renumbers the
// leaves.
bool TCalcExpress::SetNumberLeaf(int leaf, const QString &text)
{
    return setLeafText(*m_leaves[size_t(leaf)].first, text);
}

// "2*3" followed by "7*4" gives number, multiply, number, end both times, so only two leaves
// change. "sin(1)" followed by "cos(1)" differs, since each function has a kind of its own.
void TCalcExpress::SetFormulaReusing(QStringView value)
{
    std::vector<Token> &tokens = m_nextTokens;
    const bool sameKinds =
        Tree && !fErr && lexAll(value, tokens) && tokens.size() == m_tokens.size() &&
        std::equal(tokens.cbegin(), tokens.cend(), m_tokens.cbegin(),
                   [](const Token &a, const Token &b) { return a.kind == b.kind; });
    if (sameKinds && refreshLeaves(tokens)) {
        // NumberLeafAt looks positions up in m_tokens, so they must be those of the new text; the
        // old vector stays as room for the next call.
        m_tokens.swap(tokens);
        return;
    }
    SetFormula(value);
}

void TCalcExpress::SetVariables(const QStringList &lines)
{
    FVariables = lines;
    // The copy keeps the characters alive while SetFormula assigns FFormula and goes on reading
    // its view. Parsing again is needed because the lexer writes variable values or indexes into
    // the tokens.
    SetFormula(QString(FFormula));
}

// start counts from 0 while Pos counts from 1 and names the next unread character: in "12+3" the
// number ends at i = 2 and Pos becomes 3, the "+". A separator or an exponent mark must be
// followed by a digit, so "1e" raises.
void TCalcExpress::readNumber(qsizetype start)
{
    const QString &f = FFormula;
    const qsizetype n = f.size();
    qsizetype i = start;
    if (f[i] == u'-')
        ++i;
    const auto needDigit = [&] {
        if (i >= n || !isDigit(f[i]))
            raise(u"znak "_s + (i < n ? QString(f[i]) : QString()) + u" není číslo"_s);
    };
    while (i < n && isDigit(f[i]))
        ++i;
    if (i < n && f[i] == FormatSettinsInt.DecimalSeparator) {
        ++i;
        needDigit();
        while (i < n && isDigit(f[i]))
            ++i;
    }
    if (i < n && (f[i] == u'e' || f[i] == u'E')) {
        if (++i >= n)
            raise(u"neúplná hodnota");
        if (i < n && (f[i] == u'+' || f[i] == u'-'))
            ++i;
        needDigit();
        while (i < n && isDigit(f[i]))
            ++i;
    }
    Curlex = lexNumber;
    curText = f.mid(start, i - start);
    Pos = i + 1;
}

void TCalcExpress::nextLex()
{
    ++m_lexCount;
    PrevLex = Curlex;
    curText.clear();
    const QString &f = FFormula;
    const qsizetype n = f.size();
    while (Pos <= n && f[Pos - 1] == u' ')
        ++Pos;
    // Taken after the blanks and counted from 0, so that it can be compared with the start given
    // to NumberLeafAt.
    m_tokenStart = Pos - 1;
    if (Pos > n) {
        Curlex = lexEnd;
        return;
    }
    const QChar c = f[Pos - 1];
    switch (c.unicode()) {
    case u'(':
        Curlex = lexOpen;
        break;
    case u')':
        Curlex = lexClose;
        break;
    case u'*':
        Curlex = lexMul;
        break;
    case u'+':
        Curlex = lexPlus;
        break;
    case u'/':
        Curlex = lexDiv;
        break;
    case u'^':
        Curlex = lexPower;
        break;
    case u'-':
        // A minus belongs to the number only at the start or after "(" and directly before a
        // digit. So "-2^2" raises the number -2 to 4, while "-x^2" is negated by term after the
        // power.
        if ((PrevLex == lexEnd || PrevLex == lexOpen) && Pos < n && isDigit(f[Pos])) {
            readNumber(Pos - 1);
            return;
        }
        Curlex = lexMinus;
        break;
    default:
        if (isDigit(c)) {
            readNumber(Pos - 1);
            return;
        }
        if (isNameStart(c)) {
            qsizetype i = Pos - 1;
            while (i < n && (isNameStart(f[i]) || isDigit(f[i])))
                ++i;
            const QString name = f.mid(Pos - 1, i - (Pos - 1));
            Pos = i + 1;
            // Function names win over variables, so a variable called "h" is out of reach: its
            // token is a function, and factor then demands a parenthesis.
            Curlex = functionKind(name);
            if (Curlex != lexVariable)
                return;
            // The first matching line wins. A name that is not found is no error here: it keeps an
            // empty text, or index -1 in the other mode, and leafValue deals with it at
            // evaluation.
            if (fCalcExpressType == cetUseVariableValues) {
                for (const QString &line : FVariables) {
                    const qsizetype eq = line.indexOf(u'=');
                    if (eq >= 0 && SameText(QStringView(line).left(eq), name)) {
                        curText = line.mid(eq + 1);
                        break;
                    }
                }
            } else {
                int index = -1;
                for (int k = 0; k < FVariables.size() && index < 0; ++k)
                    if (SameText(FVariables[k], name))
                        index = k;
                curText = QString::number(index);
            }
            return;
        }
        // No token of its own: stepped over, the previous kind again.
        Curlex = PrevLex;
        break;
    }
    // Reached by the single-character tokens only; numbers and names have set Pos themselves and
    // returned.
    ++Pos;
}

namespace {

std::unique_ptr<TCalcExpress::Node> makeNode(int kind, std::unique_ptr<TCalcExpress::Node> left,
                                             std::unique_ptr<TCalcExpress::Node> right = {})
{
    auto node = std::make_unique<TCalcExpress::Node>();
    node->kind = kind;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

} // namespace

std::unique_ptr<TCalcExpress::Node> TCalcExpress::leaf()
{
    auto node = std::make_unique<Node>();
    node->kind = Curlex;
    node->text = curText;
    // The tree owns the node and the list only points at it. The current token has already been
    // counted, hence the minus 1: in "2*x" the leaves get the indexes 0 and 2.
    m_leaves.emplace_back(node.get(), m_lexCount - 1);
    if (Curlex == lexNumber) {
        node->number = 0;
        if (!TryStrToFloat(curText, node->number, FormatSettinsInt))
            raise(errOverflow); // the lexer took the syntax: only the range can fail
    }
    nextLex();
    return node;
}

std::unique_ptr<TCalcExpress::Node> TCalcExpress::expression()
{
    auto node = term();
    for (;;) {
        if (Curlex == lexPlus || Curlex == lexMinus) {
            const int op = Curlex;
            nextLex();
            // The tree so far becomes the left operand, so equal operators group from the left:
            // "8-3-2" is (8-3)-2 = 3.
            node = makeNode(op, std::move(node), term());
        } else if (Curlex == lexClose) {
            // The parenthesis is counted here but stays the current token; the factor that opened
            // it steps over it.
            --Bc;
            return node;
        } else if (Curlex == lexEnd) {
            return node;
        } else {
            // Pos is already past the offending token, so this is the position, from 1, of its
            // last character: "2 abc" reports 5 and "c".
            const qsizetype at = Pos - 1;
            const QString ch =
                at >= 1 && at <= FFormula.size() ? QString(FFormula[at - 1]) : QString();
            raise(u"chybný znak(pozice "_s + QString::number(at) + u" znak "_s + ch + u")"_s);
        }
    }
}

std::unique_ptr<TCalcExpress::Node> TCalcExpress::term()
{
    bool negate = false;
    // A sign is taken only at the start or after "(". In "1+-2" or "2*-3" the minus reaches
    // factor, which raises.
    if ((PrevLex == lexEnd || PrevLex == lexOpen) && (Curlex == lexMinus || Curlex == lexPlus)) {
        negate = Curlex == lexMinus;
        nextLex();
    }
    auto node = factor();
    while (Curlex == lexMul || Curlex == lexDiv) {
        const int op = Curlex;
        nextLex();
        node = makeNode(op, std::move(node), factor());
    }
    // The sign covers the whole term: "-x*y" becomes -(x*y).
    return negate ? makeNode(nodeNegate, std::move(node)) : std::move(node);
}

std::unique_ptr<TCalcExpress::Node> TCalcExpress::factor()
{
    // Each open parenthesis costs one round of expression, term and factor. 1000 levels pass and
    // the 1001st raises.
    if (Bc > maxDepth)
        raise(errTooDeep);
    std::unique_ptr<Node> node;
    if (Curlex == lexOpen) {
        ++Bc;
        nextLex();
        node = expression();
        if (Curlex == lexClose)
            nextLex();
    } else if (Curlex == lexNumber || Curlex == lexVariable) {
        node = leaf();
    } else if (Curlex >= 10 && Curlex <= 27) {
        const int kind = Curlex;
        nextLex();
        if (Curlex != lexOpen)
            raise(u"není to funkce");
        ++Bc;
        nextLex();
        node = makeNode(kind, expression());
        if (Curlex == lexClose)
            nextLex();
    } else {
        raise(u"první musí být operand");
    }
    // Powers group from the left: "2^3^2" is (2^3)^2 = 64. An exponent is one number or variable,
    // bare or in parentheses, so "2^(-1)" is read but "2^(1+1)" raises. These parentheses do not
    // touch Bc, as no expression call closes them.
    while (Curlex == lexPower) {
        nextLex();
        std::unique_ptr<Node> exponent;
        if (Curlex == lexNumber || Curlex == lexVariable) {
            exponent = leaf();
        } else if (Curlex == lexOpen) {
            nextLex();
            if (Curlex != lexNumber && Curlex != lexVariable)
                raise(u"očekávám hodnotu nebo číslo");
            exponent = leaf();
            if (Curlex != lexClose)
                raise(u"neukončená závorka");
            nextLex();
        } else {
            raise(u"očekávám hodnotu nebo číslo");
        }
        node = makeNode(lexPower, std::move(node), std::move(exponent));
    }
    return node;
}

long double TCalcExpress::leafValue(const Node &node, const QList<long double> &args)
{
    if (node.kind == lexNumber)
        return node.number;
    if (fCalcExpressType == cetUseVariableValues) {
        long double v = 0;
        if (!TryStrToFloat(node.text, v, FormatSettinsInt))
            raise(u"hodnota proměnné není číslo");
        return v;
    }
    // The index is the place of the name in FVariables, so args must follow the same order. An
    // unknown name has -1 and raises here.
    const int index = node.text.toInt();
    if (index < 0 || index >= args.size())
        raise(u"chybí hodnota proměnné");
    return args[index];
}

long double TCalcExpress::eval(const Node &root, const QList<long double> &args)
{
    // Post-order with an explicit stack: a node is visited again once its operands are values.
    // Both stacks keep their room from evaluation to evaluation.
    std::vector<EvalStep> &steps = m_steps;
    std::vector<long double> &values = m_values;
    // An earlier evaluation that raised may have left entries behind, so both stacks start afresh.
    steps.assign(1, {&root, false});
    values.clear();
    while (!steps.empty()) {
        const EvalStep step = steps.back();
        steps.pop_back();
        const Node &node = *step.node;
        if (node.kind == lexNumber || node.kind == lexVariable) {
            values.push_back(leafValue(node, args));
        } else if (!step.operandsDone) {
            steps.push_back({&node, true});
            if (node.right)
                steps.push_back({node.right.get(), false});
            // Pushed last and so evaluated first, which leaves the right operand on top of the
            // values: for "8-3" they are 8 and 3, y takes 3, x is 8, and 5 replaces it.
            steps.push_back({node.left.get(), false});
        } else {
            const long double y = node.right ? values.back() : 0;
            if (node.right)
                values.pop_back();
            const long double x = values.back();
            values.back() = apply(node, x, y);
        }
    }
    return values.back();
}

long double TCalcExpress::apply(const Node &node, long double x, long double y)
{
    long double r = 0;
    switch (node.kind) {
    case lexPlus:
        r = x + y;
        break;
    case lexMinus:
        r = x - y;
        break;
    case lexMul:
        r = x * y;
        break;
    case lexDiv:
        // Tested beforehand because the quotient would be an infinity or a NaN, and the checks at
        // the end would report an overflow or a bad argument instead.
        if (y == 0)
            raise(errDivZero);
        r = x / y;
        break;
    case nodeNegate:
        r = -x;
        break;
    case lexPower:
        if (x == 0 && y < 0)
            raise(errDivZero);
        // A negative base with a fractional exponent gives a NaN, which the check at the end turns
        // into the domain error.
        r = std::pow(x, y);
        break;
    case 10:
        r = std::cos(x);
        break;
    case 11:
        r = std::sin(x);
        break;
    case 12:
        r = std::tan(x);
        break;
    case 13:
        if (std::tan(x) == 0)
            raise(errDivZero);
        r = 1 / std::tan(x);
        break;
    case 14:
        r = std::fabs(x);
        break;
    case 15:
        r = x < 0 ? -1 : (x > 0 ? 1 : 0);
        break;
    case 16:
        if (x < 0)
            raise(errDomain);
        r = std::sqrt(x);
        break;
    case 17:
        if (x <= 0)
            raise(errDomain);
        r = std::log(x);
        break;
    case 18:
        r = std::exp(x);
        break;
    case 19:
    case 20:
        if (x < -1 || x > 1)
            raise(errDomain);
        r = node.kind == 19 ? std::asin(x) : std::acos(x);
        break;
    case 21:
        r = std::atan(x);
        break;
    case 22:
        // This form runs without a jump from pi down to 0: for x = -1 it gives pi/2 + pi/4 =
        // 3pi/4.
        r = std::numbers::pi_v<long double> / 2 - std::atan(x);
        break;
    case 23:
        r = std::sinh(x);
        break;
    case 24:
        r = std::cosh(x);
        break;
    case 25:
        r = std::tanh(x);
        break;
    case 26:
        if (x == 0)
            raise(errDivZero);
        r = 1 / std::tanh(x);
        break;
    case 27:
        r = x >= 0 ? 1 : 0;
        break;
    default:
        break;
    }
    // The platform raises on these; a NaN or an infinity never becomes a result.
    if (std::isnan(r))
        raise(errDomain);
    if (std::isinf(r))
        raise(errOverflow);
    return r;
}

// Without a tree the recorded text is thrown as it stands, not through raise, which would wrap it
// in another prefix. res is assigned only after a complete evaluation.
void TCalcExpress::Calc(const QList<long double> &args, long double &res)
{
    if (!Tree)
        throw ECalcExpressError(m_errText);
    res = eval(*Tree, args);
}

// On failure res keeps what the caller put there. An evaluation error still leaves its reason in
// ErrText and sets fErr, which a later successful Calc does not clear.
bool TCalcExpress::CalcEasy(const QList<long double> &args, long double &res)
{
    try {
        Calc(args, res);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

long double TCalcExpress::CalcDef(const QList<long double> &args, long double aDefaultValue)
{
    long double res = 0;
    return CalcEasy(args, res) ? res : aDefaultValue;
}
