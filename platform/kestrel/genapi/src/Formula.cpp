/*
 * Copies a formula while replacing each divisor after '/' or '%' with an expression that cannot be
 * -1. GuardedFormula first lets WellFormed check that operands, operators and brackets fit
 * together, then Run copies the text and asks OperandEnd how far each divisor reaches. Run calls
 * itself on the divisor, so divisions nested in it are guarded too. Positions refer to the
 * original text, so inserted guards are not scanned again. A failure at any step yields no formula
 * instead of a partly guarded one.
 */
#include "Formula.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace kestrel_genapi {
namespace {

// Far above any formula a description holds; the guards repeat each divisor a few times.
constexpr size_t kMaxGuardedLength = 64 * 1024;
// Bounds the recursion of Run. The length limit cannot do that, as lengths are only known once the
// inner calls return.
constexpr int kMaxDivisorNesting = 32;

bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// A dot continues a name, so a dotted name stays one operand; it cannot start one, since a leading
// dot begins a number.
bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

class Rewriter {
public:
    explicit Rewriter(std::string_view text) : text_(text) {}

    // Appends text_[from, to) to out with every divisor guarded.
    bool Run(size_t from, size_t to, std::string& out, int nesting)
    {
        if (nesting > kMaxDivisorNesting)
            return false;
        for (size_t at = from; at < to;) {
            const char c = text_[at++];
            out += c;
            if (c != '/' && c != '%')
                continue;
            const auto end = OperandEnd(at, to);
            if (!end)
                return false;
            std::string divisor;
            if (!Run(at, *end, divisor, nesting + 1))
                return false;
            // The brackets keep a divisor such as -B or B**2 whole inside the comparisons. The
            // text appears three times in either guard, so nested divisors grow the output about
            // threefold per level.
            const std::string b = "(" + divisor + ")";
            // A/B becomes A/((B)=-1?1:(B))*((B)=-1?-1:1). With B = -1 that is A/1*-1, with B = 4
            // it is A/4*1.
            if (c == '%') {
                // A remainder truncates its divisor to int64: everything in (-2, -1] becomes -1.
                out += "(" + b + "<=-1&&" + b + ">-2?1:" + b + ")";
            } else {
                // x / -1 is -x: divide by 1 and negate, which wraps instead of trapping.
                out += "(" + b + "=-1?1:" + b + ")*(" + b + "=-1?-1:1)";
            }
            if (out.size() > kMaxGuardedLength)
                return false;
            // Skips the original divisor, whose guarded copy is already in out.
            at = *end;
        }
        return out.size() <= kMaxGuardedLength;
    }

    // Operands and operators alternate and every bracket closes. The rewrite guards the divisor
    // it finds in the text; ArvGc divides by that one only when it reads the formula the same
    // way, and a formula with an operand or an operator missing it reads its own way.
    bool WellFormed() const
    {
        // Starts out expecting an operand, so an empty formula is refused. In F(A,B) the call
        // opens depth 1 and still expects an operand, A clears that, the comma asks for one again,
        // B clears it and the bracket returns depth to 0.
        bool operand = true;  // what comes next
        int depth = 0;
        for (size_t at = SkipSpaces(0, text_.size()); at < text_.size(); at = SkipSpaces(at, text_.size())) {
            const char c = text_[at];
            if (operand) {
                if (c == '-' || c == '+' || c == '~' || c == '!' || c == '(') {
                    depth += c == '(' ? 1 : 0;
                    ++at;
                    continue;
                }
                const auto end = OperandToken(at);
                if (!end)
                    return false;
                at = end->first;
                depth += end->second ? 1 : 0;
                operand = end->second;
            } else if (c == ')') {
                // Tested at once and not only at the end: in A)+(B the counts balance, but the
                // first bracket closes nothing.
                if (--depth < 0)
                    return false;
                ++at;
            } else {
                const size_t length = OperatorLength(at, depth);
                if (length == 0)
                    return false;
                at += length;
                operand = true;
            }
        }
        return !operand && depth == 0;
    }

private:
    // A name or a number; for a function name, past its opening bracket and with `true`.
    std::optional<std::pair<size_t, bool>> OperandToken(size_t at) const
    {
        const size_t to = text_.size();
        if (IsDigit(text_[at]) || text_[at] == '.')
            return std::make_pair(NumberEnd(at, to), false);
        if (!IsIdentifierStart(text_[at]))
            return std::nullopt;
        const size_t end = IdentifierEnd(at, to);
        // Blanks may stand between a function name and its bracket. The bracket is consumed here,
        // so WellFormed adds it to depth through the returned flag.
        const size_t call = SkipSpaces(end, to);
        if (call < to && text_[call] == '(')
            return std::make_pair(call + 1, true);
        return std::make_pair(end, false);
    }

    size_t IdentifierEnd(size_t at, size_t to) const
    {
        while (at < to && IsIdentifierChar(text_[at]))
            ++at;
        return at;
    }

    size_t OperatorLength(size_t at, int depth) const
    {
        // Two-character operators are tried first: read as '<' alone, A<=B would leave '=' where
        // an operand is due and be refused.
        for (const std::string_view two : {"**", "<<", ">>", "<=", ">=", "<>", "!=", "&&", "||"}) {
            if (text_.substr(at, 2) == two)
                return 2;
        }
        const char c = text_[at];
        // A comma separates arguments, so it needs an open bracket around it.
        if (c == ',')
            return depth > 0 ? 1 : 0;
        return std::string_view("+-*/%&|^<>=?:").find(c) != std::string_view::npos ? 1 : 0;
    }

    size_t SkipSpaces(size_t at, size_t to) const
    {
        while (at < to && std::isspace(static_cast<unsigned char>(text_[at])))
            ++at;
        return at;
    }

    // Signs, a primary, and a chain of powers: what binds tighter than a division.
    std::optional<size_t> OperandEnd(size_t at, size_t to) const
    {
        for (;;) {
            at = SkipSpaces(at, to);
            while (at < to && (text_[at] == '-' || text_[at] == '+' || text_[at] == '~' || text_[at] == '!'))
                at = SkipSpaces(at + 1, to);
            const auto end = PrimaryEnd(at, to);
            if (!end)
                return std::nullopt;
            const size_t next = SkipSpaces(*end, to);
            // In A/-B**-2*C the divisor is -B**-2: the power pulls in another signed operand,
            // while the single '*' ends it.
            if (next + 1 < to && text_[next] == '*' && text_[next + 1] == '*') {
                at = next + 2;
                continue;
            }
            return end;
        }
    }

    std::optional<size_t> PrimaryEnd(size_t at, size_t to) const
    {
        if (at >= to)
            return std::nullopt;
        const char c = text_[at];
        if (c == '(')
            return GroupEnd(at, to);
        if (IsIdentifierStart(c)) {
            const size_t end = IdentifierEnd(at, to);
            const size_t call = SkipSpaces(end, to);
            return call < to && text_[call] == '(' ? GroupEnd(call, to) : std::optional<size_t>(end);
        }
        if (IsDigit(c) || c == '.')
            return NumberEnd(at, to);
        return std::nullopt;
    }

    // Expects an opening bracket at open and returns the position after its partner: 7 for (A+(B))
    // from 0. Yields nothing if the bracket does not close before to.
    std::optional<size_t> GroupEnd(size_t open, size_t to) const
    {
        int depth = 0;
        for (size_t at = open; at < to; ++at) {
            if (text_[at] == '(')
                ++depth;
            else if (text_[at] == ')' && --depth == 0)
                return at + 1;
        }
        return std::nullopt;
    }

    size_t NumberEnd(size_t at, size_t to) const
    {
        // Hex comes first because E is a digit there: 0x1E+2 ends after 0x1E, and +2 stays an
        // addition.
        if (at + 1 < to && text_[at] == '0' && (text_[at + 1] == 'x' || text_[at + 1] == 'X')) {
            at += 2;
            while (at < to && std::isxdigit(static_cast<unsigned char>(text_[at])))
                ++at;
            return at;
        }
        while (at < to && (IsDigit(text_[at]) || text_[at] == '.'))
            ++at;
        if (at < to && (text_[at] == 'e' || text_[at] == 'E')) {
            size_t exponent = at + 1;
            if (exponent < to && (text_[exponent] == '+' || text_[exponent] == '-'))
                ++exponent;
            // The exponent is taken only if a digit follows. In 2E the number ends after 2, and
            // WellFormed then refuses the E as no operator.
            if (exponent < to && IsDigit(text_[exponent])) {
                at = exponent;
                while (at < to && IsDigit(text_[at]))
                    ++at;
            }
        }
        return at;
    }

    std::string_view text_;
};

}  // namespace

std::optional<std::string> GuardedFormula(std::string_view formula)
{
    Rewriter rewriter(formula);
    std::string out;
    // The order matters: Run relies on the reading WellFormed has confirmed. A formula without
    // divisors comes back unchanged.
    if (!rewriter.WellFormed() || !rewriter.Run(0, formula.size(), out, 0))
        return std::nullopt;
    return out;
}

}  // namespace kestrel_genapi
