#!/usr/bin/env python3
"""Grammar-directed generator of random Go source files.

Each file is drawn from the productions of the Go 1.19 grammar (package clause, imports, every
declaration, generics with type parameters, constraints, unions and ~, every type, statement and
expression, every literal form, comments, and semicolons written as newlines or left out where they
may be), with choices bounded by a depth budget. It also writes the forms Go's parser (go/parser)
takes although the language does not allow them, which the type checker rejects later: `...` in any
parameter list (type parameter lists and results included), a type as the length of an array after
a single field or parameter name, any expression as the first type argument of an interface
element, `~x` and `x.(type)` as expressions, types as call arguments and index operands, any type
embedded after `*` or in parentheses, and more (see the comments at each).

A near-miss file is a valid one with one perturbation, placed at the edge or inside of one of the
productions the file was built from: a token dropped, duplicated or swapped with its neighbour, a
token inserted (mostly `...`, `~`, `[`, `]` or a newline, also a keyword, a bracket, a separator,
a quote, an illegal character), or a literal written wrongly; or, for a quarter of them, a file
that breaks one of the rules of go/parser's the generator otherwise keeps (RULES). Most near
misses are syntax errors, some are not; either way Go's verdict is the yardstick.

Output depends only on the seed and the file's number (file i of seed s is the same file however
the run is split or how many processes write it):

  tools/go_grammar_gen.py --seed 1 --count 1000 --out DIR [--mode valid|near-miss|mix] [-j N]

writes DIR/s<seed>-<i>.go for i in [--first, --first + --count). --print I writes file I of the
seed to standard output instead. It never writes identifier letters newer than Unicode 13 (Go
1.19's tables) nor nests deeper than a few dozen levels (the parsers' nesting limits lie far
beyond), so the deviations we keep on purpose do not show up.
"""

import argparse
import multiprocessing
import os
import random
import sys

KEYWORDS = ("break case chan const continue default defer else fallthrough for func go goto if import "
            "interface map package range return select struct switch type var").split()
KEYWORD_SET = frozenset(KEYWORDS)

# Names: ASCII, predeclared ones (not reserved), and letters and digits of other scripts, all in
# Unicode 13 (Lu, Ll, Lt, Lm, Lo, and Nd after the first letter).
NAMES = ("a b c d x y z n i j k v ok err f g h m s t u w "
         "T U V E K P Q R S M N A B C D F G H "
         "_ _x x1 y_2 int string any comparable error bool byte rune float64 uint8 nil true false iota len "
         "cap make new append copy println "
         "\u00e9t\u00e9 \u00f1 \u00df \u03b1\u03b2 \u03a9 \u044f \u4e16\u754c \u01c5x \u02b0 \u00aa "
         "x\u0663 x\uff11 \u0915 \u05d0 \u1e9e \U0001d400").split()
TYPE_NAMES = "T U V E K P Q R S int string any error bool byte rune float64 uint8 comparable \u00c9 \u03a4".split()
PKG_NAMES = "fmt os p q io strings \u00e9".split()
LABELS = "L L1 outer loop \u00c9".split()
FIELD_NAMES = "a b c x y X Y f g _ \u00e9".split()
IMPORT_PATHS = ['"fmt"', '"os"', '"a/b"', '"example.com/x/y"', '"\u00e9t\u00e9"', '`raw/path`', '"a.b-c_d~e"',
                '"\\x61"', '"\\u00e9"', '"./x"', '"../y"', '"C"']

BINARY_OPS = "|| && == != < <= > >= + - | ^ * / % << >> & &^".split()
UNARY_OPS = "+ - ! ^ * & <- ~".split()
ASSIGN_OPS = "= += -= *= /= %= &= |= ^= <<= >>= &^=".split()

SEMI = "\x00;"   # a semicolon the grammar wants: written ';', or a newline after a token that ends a line
NL = "\x00\n"    # a newline inserted by a perturbation

LINE_ENDERS = frozenset(["break", "continue", "fallthrough", "return", "++", "--", ")", "]", "}"])
BRACKETS = frozenset("()[]{},;")


def ends_line(tok):
    """Whether a newline after tok becomes a semicolon."""
    if tok in LINE_ENDERS:
        return True
    if tok in KEYWORD_SET:
        return False
    c = tok[0]
    return c.isalnum() or c == "_" or ord(c) > 127 or c in "'\"`" or (c == "." and len(tok) > 1 and tok[1].isdigit())


class Ctx:
    """Where an expression is: `hdr` in the header of an if, for or switch outside any bracket, where
    a composite literal of a type name must be parenthesized."""
    __slots__ = ("hdr",)

    def __init__(self, hdr=False):
        self.hdr = hdr


PLAIN = Ctx(False)
HEADER = Ctx(True)


class Gen:
    def __init__(self, rng, depth, relax=None):
        self.r = rng
        self.toks = []
        self.spans = []  # (production, first token, end token)
        self.depth = depth
        # One of RULES that this file breaks now and then (a near miss), or None.
        self.relax = relax

    def breaks(self, rule):
        """Whether to break `rule` here: the generator keeps each rule of go/parser's beyond the
        grammar's productions, but for the one a near miss breaks, at a third of its places."""
        return self.relax == rule and self.r.random() < 0.33

    # --- helpers

    def emit(self, *toks):
        self.toks.extend(toks)

    def p(self, prob):
        return self.r.random() < prob

    def pick(self, seq):
        return self.r.choice(seq)

    def mark(self):
        return len(self.toks)

    def close(self, kind, start):
        if len(self.toks) > start:
            self.spans.append((kind, start, len(self.toks)))

    def lax(self, what, start):
        """Marks tokens from `start` on as one of the forms go/parser takes beyond the grammar."""
        self.close("lax: " + what, start)

    def insert(self, at, tok):
        """Inserts tok before token `at`, keeping the spans of the productions after it."""
        self.toks.insert(at, tok)
        self.spans = [(k, s + (s >= at), e + (e > at or s >= at)) for k, s, e in self.spans]

    def parenthesize(self, start):
        """Puts the tokens from `start` on in parentheses."""
        self.insert(start, "(")
        self.emit(")")

    def truncate(self, at):
        """Drops the tokens from `at` on, and the spans of productions there."""
        del self.toks[at:]
        self.spans = [x for x in self.spans if x[1] < at and x[2] <= at]

    def some(self, lo, hi, d):
        """A count in [lo, hi], smaller as the depth budget runs out."""
        if d <= 0:
            return lo
        return self.r.randint(lo, hi)

    def list_of(self, n, item, sep=","):
        for i in range(n):
            if i:
                self.emit(sep)
            item()

    def trailing_comma(self):
        if self.p(0.2):
            self.emit(",")

    # --- names and literals

    def name(self):
        return self.pick(NAMES)

    def ident(self):
        self.emit(self.name())

    def ident_list(self, d):
        self.list_of(self.some(1, 3, d), self.ident)

    def int_lit(self):
        r = self.r

        def digits(alphabet, groups):
            return "_".join("".join(r.choice(alphabet) for _ in range(r.randint(1, 3))) for _ in range(groups))

        g = 1 if r.random() < 0.7 else r.randint(2, 3)
        form = r.randrange(7)
        if form == 0:
            return r.choice("123456789") + digits("0123456789", 1)[: r.randint(0, 3)] if r.random() < 0.8 else "0"
        if form == 1:
            return r.choice("123456789") + ("_" if r.random() < 0.5 else "") + digits("0123456789", g)
        if form == 2:
            return r.choice(["0b", "0B"]) + ("_" if r.random() < 0.3 else "") + digits("01", g)
        if form == 3:
            return r.choice(["0o", "0O"]) + ("_" if r.random() < 0.3 else "") + digits("01234567", g)
        if form == 4:
            return "0" + ("_" if r.random() < 0.3 else "") + digits("01234567", g)
        return r.choice(["0x", "0X"]) + ("_" if r.random() < 0.3 else "") + digits("0123456789abcdefABCDEF", g)

    def float_lit(self):
        r = self.r

        def dec(n=None):
            return "_".join("".join(r.choice("0123456789") for _ in range(r.randint(1, 3)))
                            for _ in range(n or (1 if r.random() < 0.8 else 2)))

        def hexd():
            return "_".join("".join(r.choice("0123456789abcdefABCDEF") for _ in range(r.randint(1, 3)))
                            for _ in range(1 if r.random() < 0.8 else 2))

        def exp(letters):
            return r.choice(letters) + r.choice(["", "+", "-"]) + dec()

        form = r.randrange(6)
        if form == 0:
            return dec() + "." + (dec() if r.random() < 0.6 else "") + (exp("eE") if r.random() < 0.3 else "")
        if form == 1:
            return dec() + exp("eE")
        if form == 2:
            return "." + dec() + (exp("eE") if r.random() < 0.3 else "")
        if form == 3:
            # A leading 0 makes no octal float: 09.5 and 0123e1 are decimal.
            return "0" + dec() + r.choice([".", ".5", "e1", ".0e-2"])
        mant = r.choice([hexd(), hexd() + ".", hexd() + "." + hexd(), "." + hexd()])
        return r.choice(["0x", "0X"]) + ("_" if r.random() < 0.2 and not mant.startswith(".") else "") + mant + exp("pP")

    def imag_lit(self):
        r = self.r
        k = r.randrange(3)
        if k == 0:
            return self.int_lit() + "i"
        if k == 1:
            return self.float_lit() + "i"
        return "0" + "".join(r.choice("0123456789") for _ in range(r.randint(1, 3))) + "i"  # decimal, for compatibility

    def escape(self, quote):
        r = self.r
        k = r.randrange(6)
        if k == 0:
            return "\\" + r.choice("abfnrtv\\" + quote)
        if k == 1:
            return "\\x" + "".join(r.choice("0123456789abcdefABCDEF") for _ in range(2))
        if k == 2:
            return "\\" + r.choice("0123") + "".join(r.choice("01234567") for _ in range(2))
        if k == 3:
            cp = r.choice([0x41, 0xe9, 0x4e16, 0xd7ff, 0xe000, 0xfffd, 0xffff])
            return "\\u%04x" % cp if r.random() < 0.5 else "\\u%04X" % cp
        if k == 4:
            cp = r.choice([0x41, 0x1f600, 0x10ffff, 0x10000])
            return "\\U%08x" % cp
        return r.choice(["\u00e9", "\u4e16", "\U0001f600", "\u00a0", "\u200b", "~"])

    def rune_lit(self):
        r = self.r
        if r.random() < 0.5:
            c = r.choice("aZ0 _\"`\u00e9\u4e16\U0001f600\t")
        else:
            c = self.escape("'")
        return "'" + c + "'"

    def string_lit(self):
        r = self.r
        if r.random() < 0.25:
            body = "".join(r.choice(["a", " ", "\\", '"', "'", "\n", "\u00e9", "//", "/*", "\r", "\t", "x"])
                           for _ in range(r.randint(0, 6)))
            return "`" + body + "`"
        parts = []
        for _ in range(r.randint(0, 5)):
            parts.append(self.escape('"') if r.random() < 0.4 else r.choice(["a", " ", "'", "`", "\u00e9", "%d", "\t", "/*"]))
        return '"' + "".join(parts) + '"'

    def basic_lit(self):
        s = self.mark()
        k = self.r.randrange(10)
        if k < 3:
            self.emit(self.int_lit())
            t = self.toks[-1][:2].lower()
            kind = {"0b": "binary", "0o": "octal", "0x": "hex"}.get(t, "octal (0...)" if t[0] == "0" and len(self.toks[-1]) > 1 else "decimal")
            self.close("int_lit, " + kind, s)
        elif k < 5:
            self.emit(self.float_lit())
            self.close("float_lit, " + ("hex" if self.toks[-1][:2].lower() == "0x" else "decimal"), s)
        elif k < 6:
            self.emit(self.imag_lit())
            self.close("imaginary_lit", s)
        elif k < 7:
            self.emit(self.rune_lit())
            self.close("rune_lit" + (", escape" if "\\" in self.toks[-1] else ""), s)
        else:
            self.emit(self.string_lit())
            self.close(("raw_string_lit" if self.toks[-1][0] == "`" else "interpreted_string_lit") +
                       (", escape" if "\\" in self.toks[-1] and self.toks[-1][0] == '"' else ""), s)

    # --- types

    def type_name(self, d, args_ok=True, mode="type"):
        """TypeName [TypeArgs]; for mode see type_args."""
        s = self.mark()
        qualified = self.p(0.2)
        if qualified:
            self.emit(self.pick(PKG_NAMES), ".", self.pick(TYPE_NAMES))
        else:
            self.emit(self.pick(TYPE_NAMES))
        if qualified:
            self.close("QualifiedIdent", s)
        if args_ok and d > 0 and self.p(0.15):
            self.type_args(d - 1, "type" if mode == "name" and qualified else mode)
        self.close("TypeName", s)

    def type_args(self, d, mode="type"):
        """TypeArgs, which go/parser reads as the mode says: "type", types (parseTypeInstance);
        "expr", an index whose first operand is an expression or type (parseIndexOrSliceOrInstance);
        "name", after a plain name where it cannot yet tell a name from a type (an unnamed
        parameter, an embedded field), every one an expression or type and no trailing comma
        (parseArrayFieldOrTypeInstance). An expression or type may not be [...]T."""
        s = self.mark()
        self.emit("[")
        for i in range(self.some(1, 3, d)):
            if i:
                self.emit(",")
            if self.breaks("tilde-arg"):
                self.emit("~")
            self.typ(d, dots_ok=mode == "type" or (mode == "expr" and i > 0))
        if mode != "name" or self.breaks("trailing-comma"):
            self.trailing_comma()
        self.emit("]")
        self.close("TypeArgs", s)

    def typ(self, d, dots_ok=True, after_name=False):
        """Type. With dots_ok false, not [...]T at the top: an operand (call argument, parenthesized
        operand, index) may not be one, nor a type after a single name, which go/parser reads as
        an array length or type argument first. For after_name see type_name."""
        s = self.mark()
        k = self.r.randrange(14) if d > 0 else 0
        if k <= 4:
            self.type_name(d, mode="name" if after_name else "type" if dots_ok else "expr")
        elif k == 5:
            self.emit("[")
            if (dots_ok or self.breaks("dots")) and self.p(0.2):
                self.emit("...")
                self.lax("[...]T outside a composite literal", s)
            else:
                self.const_expr(d - 1)
            self.emit("]")
            self.typ(d - 1)
        elif k == 6:
            self.emit("[", "]")
            self.typ(d - 1)
        elif k == 7:
            self.struct_type(d - 1)
        elif k == 8:
            self.emit("*")
            self.typ(d - 1, dots_ok)
        elif k == 9:
            self.emit("func")
            self.signature(d - 1)
        elif k == 10:
            self.interface_type(d - 1)
        elif k == 11:
            self.emit("map", "[")
            self.typ(d - 1)
            self.emit("]")
            self.typ(d - 1)
        elif k == 12:
            self.chan_type(d)
        else:
            self.emit("(")
            self.typ(d - 1, dots_ok)
            self.emit(")")
        kinds = {5: "ArrayType", 6: "SliceType", 8: "PointerType", 9: "FunctionType", 11: "MapType", 13: "(Type)"}
        if k in kinds:
            self.close(kinds[k], s)
        self.close("Type", s)

    def chan_type(self, d):
        s = self.mark()
        self.emit(*self.pick([("chan",), ("chan", "<-"), ("<-", "chan")]))
        e = self.mark()
        self.typ(d - 1)
        # chan followed by a <-chan element reads as chan<- chan: the element is parenthesized.
        if self.toks[e] == "<-" and not self.breaks("chan-paren"):
            self.parenthesize(e)
        self.close("ChannelType", s)

    def struct_type(self, d):
        s = self.mark()
        self.emit("struct", "{")
        for i in range(self.some(0, 3, d)):
            self.field_decl(d)
            self.emit(SEMI)
        if self.toks[-1] == SEMI and self.p(0.3):
            self.toks.pop()  # optional before "}"
        self.emit("}")
        self.close("StructType", s)

    def tag(self):
        if self.p(0.2):
            self.emit(self.string_lit())

    def field_decl(self, d):
        s = self.mark()
        k = self.r.randrange(9)
        if k <= 3:
            self.list_of(self.some(1, 3, d), lambda: self.emit(self.pick(FIELD_NAMES)))
            self.typ(d, dots_ok=False)
        elif k == 4:
            # A single name before "[": an array field, whose length go/parser reads as an
            # expression or a type (parseArrayFieldOrTypeInstance), or an embedded instance.
            self.emit(self.pick(FIELD_NAMES), "[")
            self.array_len_or_type(d)
            self.emit("]")
            if self.p(0.8):
                self.typ(d)
        elif k == 5:
            self.emit(self.pick(FIELD_NAMES), "[", "]")
            self.typ(d)
        elif k == 6:
            # EmbeddedField = [ "*" ] TypeName [ TypeArgs ].
            if self.p(0.4):
                self.emit("*")
                self.type_name(d)
            else:
                self.type_name(d, mode="name")
        elif k == 7:
            # go/parser embeds any type after "*" and any parenthesized type.
            if self.p(0.5):
                self.emit("*")
                self.typ(d)
                self.lax("any type embedded after *", s)
            else:
                self.emit("(")
                self.type_name(d)
                self.emit(")")
                self.lax("a parenthesized embedded type", s)
        else:
            self.emit(self.pick(FIELD_NAMES), "[")
            self.list_of(self.some(2, 3, d), lambda: self.typ(d, dots_ok=False))
            self.emit("]")
        self.tag()
        self.close("FieldDecl", s)

    def array_len_or_type(self, d):
        """What go/parser takes between the brackets after a single name: an expression or a type."""
        if self.p(0.5):
            self.const_expr(d - 1)
        else:
            s = self.mark()
            self.typ(d - 1, dots_ok=False)
            self.lax("a type as the array length after a single name", s)

    def interface_type(self, d):
        s = self.mark()
        self.emit("interface", "{")
        for i in range(self.some(0, 3, d)):
            self.interface_elem(d)
            self.emit(SEMI)
        if self.toks[-1] == SEMI and self.p(0.3):
            self.toks.pop()
        self.emit("}")
        self.close("InterfaceType", s)

    def interface_elem(self, d):
        s = self.mark()
        k = self.r.randrange(8)
        if k <= 2:
            self.emit(self.name())
            self.signature(d)
        elif k == 3:
            # Name[...]: the first argument is any expression to go/parser (parseMethodSpec), but a
            # bare name followed by neither "," nor "]" makes it a method with type parameters.
            self.emit(self.pick(TYPE_NAMES), "[")
            if self.breaks("tilde-arg"):
                self.emit("~")
            if self.p(0.5):
                self.expr(d - 1, PLAIN)
                self.lax("an expression as an interface element's first type argument", s)
            else:
                self.typ(d - 1, dots_ok=False)
            if self.p(0.4):
                self.emit(",")
                self.list_of(self.some(1, 2, d), lambda: self.typ(d - 1))
            self.trailing_comma()
            self.emit("]")
            self.union_tail(d)
        else:
            self.type_elem(d)
            if self.toks[s] != "~" and self.toks[s] not in TYPE_NAMES and self.toks[s] not in PKG_NAMES:
                self.lax("a type literal as an interface element", s)
        self.close("InterfaceElem", s)

    def type_term(self, d, after_name=False, tilde_type=True):
        s = self.mark()
        if self.p(0.3):
            self.emit("~")
            self.close("UnderlyingType", s)
            if tilde_type or self.breaks("tilde-type"):
                self.typ(d - 1)
            else:
                self.type_name(d - 1, mode="expr")
        else:
            self.typ(d - 1, dots_ok=not after_name)
        self.close("TypeTerm", s)

    def union_tail(self, d, tilde_type=True):
        for _ in range(self.some(0, 2, d) if self.p(0.3) else 0):
            self.emit("|")
            self.type_term(d, tilde_type=tilde_type)

    def type_elem(self, d, after_name=False, tail_tilde=True):
        s = self.mark()
        self.type_term(d, after_name)
        self.union_tail(d, tail_tilde() if callable(tail_tilde) else tail_tilde)
        self.close("TypeElem", s)

    # --- signatures and parameters

    def parameters(self, d, variadic_anywhere=True):
        s = self.mark()
        self.emit("(")
        n = self.some(0, 3, d)
        named = self.p(0.5)
        mixed = self.breaks("mixed-params")
        for i in range(n):
            if i:
                self.emit(",")
            ps = self.mark()
            if named and not (mixed and self.p(0.5)):
                self.ident_list(d - 1)
            # "..." before the last type only, as the language has it, or before any (go/parser).
            if (i == n - 1 and self.p(0.3)) or (variadic_anywhere and self.p(0.05)):
                self.emit("...")
                if i < n - 1:
                    self.lax("... before a parameter other than the last", ps)
            if named and self.p(0.15):
                # A single name before "[": the length is an expression or a type to go/parser.
                self.truncate(ps)
                self.emit(self.name())
                self.emit("[")
                self.array_len_or_type(d - 1)
                self.emit("]")
                self.typ(d - 1)
            elif named or self.toks[-1] == "...":
                self.typ(d - 1, dots_ok=not named)
            else:
                self.typ(d - 1, dots_ok=False, after_name=True)
            self.close("ParameterDecl", ps)
        if n:
            self.trailing_comma()
        self.emit(")")
        self.close("Parameters", s)

    def result(self, d):
        s = self.mark()
        k = self.r.randrange(4)
        if k == 0:
            return
        if k == 1:
            self.parameters(d)
        else:
            # A result type written bare: a parenthesized type would be a parameter list.
            self.typ(d - 1)
            if self.toks[s] == "(":
                self.truncate(s)
                self.type_name(d)
        self.close("Result", s)

    def signature(self, d):
        s = self.mark()
        self.parameters(d)
        self.result(d)
        self.close("Signature", s)

    def type_params(self, d, type_decl=False):
        s = self.mark()
        self.emit("[")
        for i in range(self.some(1, 3, d)):
            if i:
                self.emit(",")
            ps = self.mark()
            self.ident_list(d - 1)
            if self.p(0.07):
                self.emit("...")  # go/parser reads a type parameter's constraint with parseParamDecl
                self.typ(d - 1)
                self.lax("... before a type parameter's constraint", ps)
            elif self.p(0.1):
                # P [N]C or P [C]D: after a single name, parseArrayFieldOrTypeInstance.
                self.truncate(ps)
                self.emit(self.pick(TYPE_NAMES))
                self.emit("[")
                self.array_len_or_type(d - 1)
                self.emit("]")
                self.typ(d - 1)
            else:
                # In a type declaration go/parser reads "[P *C" and "[P (C)" as an expression
                # first, where "~" takes only an operand: ~[]T there would be no expression.
                self.type_elem(d, after_name=True,
                               tail_tilde=lambda: not (type_decl and i == 0 and self.toks[ps + 1] in ("*", "(")))
            self.close("TypeParamDecl", ps)
        self.trailing_comma()
        self.emit("]")
        self.close("TypeParameters", s)

    # --- expressions

    def const_expr(self, d):
        """A small expression fit for an array length."""
        if d <= 0 or self.p(0.6):
            self.emit(self.pick([self.int_lit(), self.name(), "N", "len(a)"]) if self.p(0.9) else self.rune_lit())
        else:
            self.expr(d - 1, PLAIN)

    def expr(self, d, ctx, stmt_start=False):
        s = self.mark()
        if d > 0 and self.p(0.3):
            self.expr(d - 1, ctx, stmt_start)
            self.emit(self.pick(BINARY_OPS))
            self.unary_expr(d - 1, ctx)
        else:
            self.unary_expr(d, ctx, stmt_start)
        self.close("Expression", s)

    def unary_expr(self, d, ctx, stmt_start=False):
        s = self.mark()
        if d > 0 and self.p(0.15):
            op = self.pick(UNARY_OPS)
            if stmt_start and op == "~" and not self.breaks("stmt-tilde"):
                op = "-"  # "~" cannot start a statement
            self.emit(op)
            if op == "*" and self.p(0.2):
                # *T: a pointer type is an expression to go/parser, a type for the checker. In a
                # header, *[]T { would be a composite literal: parenthesized.
                self.typ(d - 1, dots_ok=False)
                self.lax("*T, a pointer type, as an expression", s)
                if ctx.hdr and not self.breaks("header-literal"):
                    self.parenthesize(s)
                self.close("UnaryExpr", s)
                return
            self.unary_expr(d - 1, ctx)
        else:
            self.primary_expr(d, ctx)
        self.close("UnaryExpr", s)

    def primary_expr(self, d, ctx):
        s = self.mark()
        self.operand(d, ctx)
        for _ in range(self.some(0, 2, d) if self.p(0.4) else 0):
            k = self.r.randrange(7)
            ss = self.mark()
            if k == 0:
                self.emit(".", self.name())
                self.close("Selector", ss)
            elif k == 1:
                self.emit("[")
                self.expr(d - 1, PLAIN)
                if self.p(0.1):
                    self.emit(",")
                self.emit("]")
                self.close("Index", ss)
            elif k == 2:
                self.slice_suffix(d)
            elif k == 3:
                self.emit(".", "(")
                self.typ(d - 1)
                self.emit(")")
                self.close("TypeAssertion", ss)
            elif k == 4:
                # Index or instance: go/parser takes a type as the first operand, types after it.
                ix = self.mark()
                self.emit("[")
                self.typ(d - 1, dots_ok=False)
                self.lax("a type as an index", ix)
                for _ in range(self.some(0, 2, d)):
                    self.emit(",")
                    self.typ(d - 1)
                self.trailing_comma()
                self.emit("]")
            else:
                self.arguments(d)
        self.close("PrimaryExpr", s)

    def slice_suffix(self, d):
        s = self.mark()
        self.emit("[")
        if self.p(0.1):
            # go/parser reads the low bound as an expression or type.
            self.typ(d - 1, dots_ok=False)
            self.lax("a type as a slice's low bound", s)
        elif self.p(0.5):
            self.expr(d - 1, PLAIN)
        self.emit(":")
        if self.p(0.3):
            self.expr(d - 1, PLAIN)
            self.emit(":")
            self.expr(d - 1, PLAIN)
        elif self.p(0.5):
            self.expr(d - 1, PLAIN)
        self.emit("]")
        self.close("Slice", s)

    def arguments(self, d):
        s = self.mark()
        self.emit("(")
        n = self.some(0, 3, d)
        for i in range(n):
            if i:
                self.emit(",")
            if self.p(0.15):
                a = self.mark()
                self.typ(d - 1, dots_ok=False)  # make(T, n), new(T): a type as an argument
                if i > 0:
                    self.lax("a type as an argument other than the first", a)
            else:
                self.expr(d - 1, PLAIN)
        if n and self.p(0.15):
            self.emit("...")
        if n:
            self.trailing_comma()
        self.emit(")")
        self.close("Arguments", s)

    def operand(self, d, ctx):
        s = self.mark()
        k = self.r.randrange(16) if d > 0 else self.r.randrange(3)
        if k <= 1:
            self.ident()
            if d > 0 and self.p(0.1):
                self.type_args(d - 1, "expr")  # OperandName TypeArgs: f[int]
        elif k == 2:
            self.basic_lit()
        elif k == 3:
            self.emit(self.pick(PKG_NAMES), ".", self.name())
        elif k <= 5:
            self.composite_lit(d - 1, ctx)
        elif k == 6:
            self.func_lit(d - 1)
        elif k == 7:
            self.emit("(")
            self.expr(d - 1, PLAIN)
            self.emit(")")
        elif k == 8:
            self.conversion(d - 1)
        elif k == 9:
            # MethodExpr = ReceiverType "." MethodName.
            if self.p(0.5):
                self.emit("(", "*")
                self.type_name(d - 1, mode="expr")
                self.emit(")")
            else:
                self.type_name(d - 1, mode="expr")
            self.emit(".", self.name())
            self.close("MethodExpr", s)
        elif k == 10:
            # A parenthesized type as an operand: (T)(x), ([]int)(x).
            self.emit("(")
            self.typ(d - 1, dots_ok=False)
            self.emit(")")
            self.emit("(")
            self.expr(d - 1, PLAIN)
            self.emit(")")
        elif k == 11:
            # go/parser's "~x" is a unary expression, and "x.(type)" is taken anywhere.
            if self.p(0.5):
                self.emit("(", "~")
                self.unary_expr(d - 1, PLAIN)
                self.emit(")")
                self.lax("~x as an expression", s)
            else:
                self.ident()
                self.emit(".", "(", "type", ")")
                self.lax("x.(type) outside a type switch", s)
        elif k == 12:
            # A selector on a type literal is a selector to go/parser: struct{}.x
            self.pick([self.struct_type, self.interface_type])(d - 1)
            self.emit(".", self.name())
            self.lax("a selector on a type literal", s)
        else:
            self.ident()
        self.close("Operand", s)

    def conversion(self, d):
        s = self.mark()
        t = self.mark()
        self.typ(d, dots_ok=False)
        first = self.toks[t]
        # func(...) T(x) would call the function type's result; *T(x) and <-chan T(x) are other
        # expressions still: parenthesize the type as the language says, mostly.
        if ("func" in self.toks[t:] and not self.breaks("conversion-paren")) or (first in ("*", "<-") and self.p(0.8)):
            self.parenthesize(t)
        self.emit("(")
        self.expr(d, PLAIN)
        self.trailing_comma()
        self.emit(")")
        self.close("Conversion", s)

    def literal_type(self, d):
        k = self.r.randrange(6)
        if k == 0:
            self.struct_type(d)
        elif k == 1:
            self.emit("[")
            self.const_expr(d)
            self.emit("]")
            self.typ(d)
        elif k == 2:
            self.emit("[", "...", "]")
            self.typ(d)
        elif k == 3:
            self.emit("[", "]")
            self.typ(d)
        elif k == 4:
            self.emit("map", "[")
            self.typ(d)
            self.emit("]")
            self.typ(d)
        else:
            self.type_name(d, mode="expr")
            return True
        return False

    def composite_lit(self, d, ctx):
        s = self.mark()
        named = self.literal_type(d)
        self.literal_value(d)
        if named and ctx.hdr and not self.breaks("header-literal"):
            # In a header, "T {" opens the block: parenthesize.
            self.parenthesize(s)
        self.close("CompositeLit", s)

    def literal_value(self, d):
        s = self.mark()
        self.emit("{")
        n = self.some(0, 3, d)
        for i in range(n):
            if i:
                self.emit(",")
            es = self.mark()
            if self.p(0.3):
                if self.p(0.3):
                    self.literal_value(d - 1)
                else:
                    self.expr(d - 1, PLAIN)
                self.emit(":")
            if self.p(0.25):
                self.literal_value(d - 1)
            else:
                self.expr(d - 1, PLAIN)
            self.close("KeyedElement", es)
        if n:
            self.trailing_comma()
        self.emit("}")
        self.close("LiteralValue", s)

    def func_lit(self, d):
        s = self.mark()
        self.emit("func")
        self.signature(d)
        self.block(d)
        self.close("FunctionLit", s)

    def expr_list(self, d, ctx, stmt_start=False):
        for i in range(self.some(1, 3, d) if self.p(0.4) else 1):
            if i:
                self.emit(",")
            self.expr(d, ctx, stmt_start and i == 0)

    # --- statements

    def block(self, d):
        s = self.mark()
        self.emit("{")
        self.stmt_list(d)
        self.emit("}")
        self.close("Block", s)

    def stmt_list(self, d, clause=False):
        """A statement list; in a case clause, where a label needs a statement before the next case."""
        for _ in range(self.some(0, 4, d)):
            if self.p(0.05):
                self.emit(SEMI)  # an empty statement
                self.close("EmptyStmt", len(self.toks) - 1)
            self.stmt(d - 1)
            self.emit(SEMI)
        if self.toks[-1] == SEMI and self.p(0.4) and not (clause and self.toks[-2] == ":" and not self.breaks("case-label")):
            self.toks.pop()  # optional before "}"

    def simple_stmt(self, d, ctx, allow_empty=False):
        s = self.mark()
        k = self.r.randrange(10)
        if allow_empty and k == 0:
            return
        if k <= 2:
            self.expr(d, ctx, stmt_start=True)
            kind = "ExpressionStmt"
        elif k == 3:
            self.expr(d, ctx, stmt_start=True)
            self.emit("<-")
            self.expr(d, ctx)
            kind = "SendStmt"
        elif k == 4:
            self.expr(d, ctx, stmt_start=True)
            self.emit(self.pick(["++", "--"]))
            kind = "IncDecStmt"
        elif k <= 6:
            # go/parser takes any expression on the left of "=" (the checker wants addressable ones).
            self.expr_list(d, ctx, stmt_start=True)
            self.emit(self.pick(ASSIGN_OPS) if self.p(0.4) else "=")
            self.expr_list(d, ctx)
            kind = "Assignment"
        else:
            self.ident_list(d)
            self.emit(":=")
            self.expr_list(d, ctx)
            kind = "ShortVarDecl"
        self.close(kind, s)
        self.close("SimpleStmt", s)

    STATEMENTS = [None, None, None, "Declaration", "LabeledStmt", "GoStmt/DeferStmt", "ReturnStmt",
                  "BreakStmt/ContinueStmt", "GotoStmt", "FallthroughStmt"]

    def stmt(self, d):
        s = self.mark()
        k = self.r.randrange(22) if d > 0 else self.r.randrange(3)
        if k <= 2:
            self.simple_stmt(d, PLAIN)
        elif k == 3:
            self.declaration(d)
        elif k == 4:
            # LabeledStmt: a label before any statement, or before the "}".
            self.emit(self.pick(LABELS), ":")
            if self.p(0.8):
                self.stmt(d - 1)
        elif k == 5:
            self.emit(self.pick(["go", "defer"]))
            self.call_expr(d)
        elif k == 6:
            self.emit("return")
            if self.p(0.6):
                self.expr_list(d - 1, PLAIN)
        elif k == 7:
            self.emit(self.pick(["break", "continue"]))
            if self.p(0.3):
                self.emit(self.pick(LABELS))
        elif k == 8:
            self.emit("goto", self.pick(LABELS))
        elif k == 9:
            self.emit("fallthrough")
            self.lax("fallthrough anywhere", s)
        elif k == 10:
            self.block(d - 1)
        elif k <= 12:
            self.if_stmt(d)
        elif k == 13:
            self.switch_stmt(d)
        elif k == 14:
            self.type_switch_stmt(d)
        elif k == 15:
            self.select_stmt(d)
        elif k <= 17:
            self.for_stmt(d)
        else:
            self.simple_stmt(d, PLAIN)
        if k < len(self.STATEMENTS) and self.STATEMENTS[k]:
            self.close(self.STATEMENTS[k], s)
        self.close("Statement", s)

    def call_expr(self, d):
        """The call of a go or defer statement: a call, parenthesized or not inside."""
        s = self.mark()
        k = self.r.randrange(4)
        if k == 0:
            self.func_lit(d - 1)
        elif k == 1:
            self.emit("(")
            self.expr(d - 1, PLAIN)
            self.emit(")")
        else:
            self.primary_expr(d - 1, PLAIN)
            if self.toks[s] in ("*", "<-") and not self.breaks("go-call"):
                self.parenthesize(s)  # *T(x)(y) is no call
        self.arguments(d)
        self.close("CallExpr", s)

    def if_stmt(self, d):
        s = self.mark()
        self.emit("if")
        if self.p(0.3):
            self.simple_stmt(d - 1, HEADER, allow_empty=True)
            self.emit(";")
        self.expr(d - 1, HEADER, stmt_start=True)
        self.block(d - 1)
        if self.p(0.3):
            self.emit("else")
            if self.p(0.4) and d > 1:
                self.if_stmt(d - 1)
            else:
                self.block(d - 1)
        self.close("IfStmt", s)

    def switch_stmt(self, d):
        s = self.mark()
        self.emit("switch")
        if self.p(0.3):
            self.simple_stmt(d - 1, HEADER, allow_empty=True)
            self.emit(";")
        if self.p(0.7):
            t = self.mark()
            self.expr(d - 1, HEADER, stmt_start=True)
            if self.toks[-4:] == [".", "(", "type", ")"] and not self.breaks("switch-guard"):
                # x.(type) alone would make a type switch.
                self.parenthesize(t)
        self.emit("{")
        for _ in range(self.some(0, 3, d)):
            cs = self.mark()
            if self.p(0.2):
                self.emit("default")  # go/parser takes several
                self.lax("default clause", cs)
            else:
                self.emit("case")
                self.expr_list(d - 1, PLAIN)
            self.emit(":")
            self.stmt_list(d - 1, clause=True)
            if self.toks[-1] != SEMI and self.toks[-1] != ":":
                self.emit(SEMI)
            self.close("CaseClause", cs)
        self.emit("}")
        self.close("SwitchStmt", s)

    def type_switch_stmt(self, d):
        s = self.mark()
        self.emit("switch")
        if self.p(0.3):
            self.simple_stmt(d - 1, HEADER, allow_empty=True)
            self.emit(";")
        gs = self.mark()
        if self.p(0.5):
            self.emit(self.name(), ":=")
        self.primary_expr(d - 1, HEADER)
        self.emit(".", "(", "type", ")")
        self.close("TypeSwitchGuard", gs)
        self.emit("{")
        for _ in range(self.some(0, 3, d)):
            cs = self.mark()
            if self.p(0.2):
                self.emit("default")
            else:
                self.emit("case")
                self.list_of(self.some(1, 3, d), lambda: self.emit("nil") if self.p(0.1) else self.typ(d - 1))
            self.emit(":")
            self.stmt_list(d - 1, clause=True)
            if self.toks[-1] != SEMI and self.toks[-1] != ":":
                self.emit(SEMI)
            self.close("TypeCaseClause", cs)
        self.emit("}")
        self.close("TypeSwitchStmt", s)

    def select_stmt(self, d):
        s = self.mark()
        self.emit("select", "{")
        for _ in range(self.some(0, 3, d)):
            cs = self.mark()
            k = self.r.randrange(6)
            if k == 0:
                self.emit("default")
            elif k == 1:
                self.emit("case")
                self.expr(d - 1, PLAIN, stmt_start=True)
                self.emit("<-")
                self.expr(d - 1, PLAIN)
            elif k == 2:
                self.emit("case")
                self.list_of(self.some(1, 2, d), lambda: self.expr(d - 1, PLAIN, stmt_start=True))
                self.emit("=", "<-")
                self.expr(d - 1, PLAIN)
            elif k == 3:
                self.emit("case")
                self.list_of(self.some(1, 2, d), self.ident)
                self.emit(":=", "<-")
                self.expr(d - 1, PLAIN)
            elif k == 4:
                self.emit("case", "<-")
                self.expr(d - 1, PLAIN)
            else:
                # go/parser takes any expression as a receive (the checker wants one).
                self.emit("case")
                self.expr(d - 1, PLAIN, stmt_start=True)
                self.lax("any expression as a select case", cs)
            self.emit(":")
            self.stmt_list(d - 1, clause=True)
            if self.toks[-1] != SEMI and self.toks[-1] != ":":
                self.emit(SEMI)
            self.close("CommClause", cs)
        self.emit("}")
        self.close("SelectStmt", s)

    def for_stmt(self, d):
        s = self.mark()
        self.emit("for")
        k = self.r.randrange(6)
        if k == 1:
            self.expr(d - 1, HEADER, stmt_start=True)
        elif k == 2:
            cs = self.mark()
            self.simple_stmt(d - 1, HEADER, allow_empty=True)
            self.emit(";")
            if self.p(0.7):
                self.expr(d - 1, HEADER, stmt_start=True)
            self.emit(";")
            # go/parser takes any simple statement as the post statement, := included.
            ps = self.mark()
            self.simple_stmt(d - 1, HEADER, allow_empty=True)
            if ":=" in self.toks[ps:]:
                self.lax(":= as a for statement's post statement", ps)
            self.close("ForClause", cs)
        elif k >= 3:
            cs = self.mark()
            j = self.r.randrange(3)
            if j == 1:
                self.list_of(self.some(1, 3 if self.breaks("range-lhs") else 2, d),
                             lambda: self.expr(d - 1, HEADER, stmt_start=True))
                self.emit("=")
            elif j == 2:
                self.list_of(self.some(1, 2, d), self.ident)
                self.emit(":=")
            self.emit("range")
            self.expr(d - 1, HEADER)
            self.close("RangeClause", cs)
        self.block(d - 1)
        self.close("ForStmt", s)

    # --- declarations

    def group(self, keyword, one, d):
        s = self.mark()
        self.emit(keyword)
        if self.p(0.3):
            self.emit("(")
            for i in range(self.some(0, 3, d)):
                one(d, i)
                self.emit(SEMI)
            if self.toks[-1] == SEMI and self.p(0.3):
                self.toks.pop()
            self.emit(")")
        else:
            one(d, 0)
        self.close(keyword.capitalize() + "Decl", s)

    def const_spec(self, d, i):
        s = self.mark()
        self.ident_list(d)
        if i > 0 and self.p(0.4):
            pass  # repeats the previous list
        else:
            if self.p(0.3):
                self.typ(d - 1)
            self.emit("=")
            self.expr_list(d - 1, PLAIN)
        self.close("ConstSpec", s)

    def var_spec(self, d, i):
        s = self.mark()
        self.ident_list(d)
        if self.p(0.6):
            self.typ(d - 1)
            if self.p(0.4):
                self.emit("=")
                self.expr_list(d - 1, PLAIN)
        else:
            self.emit("=")
            self.expr_list(d - 1, PLAIN)
        self.close("VarSpec", s)

    def type_spec(self, d, i):
        s = self.mark()
        self.emit(self.pick(TYPE_NAMES))
        k = self.r.randrange(6)
        if k == 0:
            self.emit("=")  # AliasDecl
            self.typ(d - 1)
        elif k <= 2:
            self.type_params(d - 1, type_decl=True)
            if self.p(0.1):
                # go/parser leaves type parameters on an alias to the checker. "[P *C]" and
                # "[P (C)]" would be an array length: a trailing comma makes them parameters.
                if self.toks[s + 3] in ("*", "(") and self.toks[-2] != "," and not self.breaks("alias-params"):
                    self.insert(len(self.toks) - 1, ",")
                self.emit("=")
                self.lax("type parameters on an alias", s)
            self.typ(d - 1)
        else:
            t = self.mark()
            self.typ(d - 1)
            if self.toks[t] == "[" and len(self.toks) > t + 3 and self.toks[t + 2] == "[" and \
                    not self.breaks("array-or-params"):
                # "type T [a[b, c]]E" is read as type parameters "[a [b, c]]": a plain type then.
                self.truncate(t)
                self.type_name(d - 1)
        self.close("TypeSpec", s)

    def declaration(self, d):
        k = self.r.randrange(3)
        if k == 0:
            self.group("const", self.const_spec, d)
        elif k == 1:
            self.group("var", self.var_spec, d)
        else:
            self.group("type", self.type_spec, d)

    def func_decl(self, d):
        s = self.mark()
        self.emit("func")
        method = self.p(0.3)
        if method:
            rs = self.mark()
            if self.p(0.9):
                self.emit("(")
                if self.p(0.7):
                    self.emit(self.name())
                if self.p(0.5):
                    self.emit("*")
                self.emit(self.pick(TYPE_NAMES))
                if self.p(0.3):
                    self.emit("[")
                    self.list_of(self.some(1, 2, d), self.ident)
                    self.emit("]")
                if self.p(0.1):
                    self.emit(",")
                self.emit(")")
            else:
                # go/parser reads a receiver as any parameter list: none, several, variadic.
                self.parameters(d - 1)
                self.lax("a receiver list of any length", rs)
            self.close("Receiver", rs)
        self.emit(self.name())
        if not method and self.p(0.3):
            self.type_params(d - 1)
        self.signature(d - 1)
        if self.p(0.9):
            self.block(d - 1)  # FunctionBody
        self.close("MethodDecl" if method else "FunctionDecl", s)

    def import_decl(self):
        s = self.mark()

        def one_import(d, i):
            ss = self.mark()
            if self.p(0.3):
                self.emit(self.pick([".", "_"] + PKG_NAMES))
            self.emit(self.pick(IMPORT_PATHS))
            self.close("ImportSpec", ss)

        self.group("import", one_import, 2)
        self.close("ImportDecl", s)

    def source_file(self):
        s = self.mark()
        self.emit("package", self.pick(PKG_NAMES + ["_", "main"]))
        if self.toks[-1] == "_":
            self.lax("package _", s)
        self.close("PackageClause", s)
        self.emit(SEMI)
        for _ in range(self.r.randint(0, 2) if self.p(0.3) else 0):
            self.import_decl()
            self.emit(SEMI)
        for _ in range(self.r.randint(1, 4)):
            if self.p(0.5):
                self.func_decl(self.depth)
            else:
                self.declaration(self.depth)
            self.emit(SEMI)
        if self.p(0.5):
            self.toks.pop()  # the end of the file ends the last declaration


# --- rendering

# Mostly spaces, now and then a tab or a comment that acts as one.
SPACES = [" "] * 30 + ["\t", "  ", " /**/ ", " /* c */ "]
# A semicolon written as a line break: a newline, a line comment, a comment over lines; now and
# then with a line directive, which moves the positions Go reports but not the verdict.
LINE_BREAKS = ["\n"] * 40 + ["\n\t", " // c\n", "\r\n", " /* a\nb */ ", "\n//line a.go:10\n",
                              "\n//line :3:7\n", " /*line b.go:5:2*/\n", "\n/*line c.go:1*/"]


OPERATOR_CHARS = frozenset("+-*/%&|^<>=!:.~")


def is_word_char(c):
    return c.isalnum() or c == "_" or ord(c) > 127


def needs_space(prev, tok):
    """Whether prev and tok written together could scan as other tokens (conservatively)."""
    a, b = prev[-1], tok[0]
    if is_word_char(a) and is_word_char(b):
        return True  # names, keywords and numbers
    if a in OPERATOR_CHARS and b in OPERATOR_CHARS:
        return True  # "<" "-" is "<-", "/" "*" a comment
    if a == "." and b.isdigit():
        return True  # "." "5" is ".5"
    return prev[0].isdigit() and b == "."  # "1" "." is "1."


def render(toks, rng):
    """The file's text: tokens with spaces, tabs, comments or newlines between them, and each
    semicolon the grammar wants written as ';' or as the newline that inserts it. A third of the
    files are written tight: no space where the tokens do not need one."""
    out = []
    prev = None
    tight = rng.random() < 0.33
    for tok in toks:
        if tok == SEMI:
            if prev is not None and ends_line(prev) and rng.random() < 0.7:
                out.append(rng.choice(LINE_BREAKS))
            else:
                out.append(rng.choice([";", ";", "; ", ";\n"]))
            prev = ";"
            continue
        if tok == NL:
            out.append("\n")
            prev = ";"
            continue
        if prev is not None:
            if not ends_line(prev) and rng.random() < 0.03:
                # A newline where none becomes a semicolon: after an operator, "(", ",", a keyword.
                out.append(rng.choice(["\n", "\n\t\t", " //x\n", " /*\n*/ "]))
            elif tight and not needs_space(prev, tok):
                pass
            elif (prev in BRACKETS or tok in BRACKETS) and rng.random() < 0.5:
                pass
            else:
                out.append(rng.choice(SPACES))
        out.append(tok)
        prev = tok
    text = "".join(out)
    if rng.random() < 0.7:
        text += "\n"
    if rng.random() < 0.05:
        text = "// Leading comment.\n\n" + text
    if rng.random() < 0.01:
        text = "\ufeff" + text  # a byte order mark, allowed first
    return text


# --- near misses

# What a near miss inserts: mostly the tokens where go/parser's extra forms begin, and also the other
# brackets and separators, which end or split a production.
INSERTS = ["...", "~", "[", "]", "\n"] * 4 + KEYWORDS + "( ) { } , ; : * <- | = := . _ 1 @ # $ ? \\".split() + [
    "//c\n", "/*\n*/", "\ufeff", "\x00", "\x7f", "\u00a0", "\udcff", "/*", "\"", "`", "'"]
BAD_LITERALS = ["09", "0x", "0b2", "0o8", "1__0", "1_", "0x_", "0x1.0", "1e", "1e+", "0x1p", ".e1", "0b", "08i",
                "'ab'", "''", "'\\q'", "\"\\q\"", "\"\\xzz\"", "'\\400'", "\"\\ud800\"", "'\\U00110000'",
                "\"unterminated", "`unterminated", "'a", "\"a\nb\"", "\"a\udcffb\"", "'\udcff'", "`\udcfe`",
                "\"\ufeff\"", "`a\x00`", "'\\xz'", "'\\u12'", "\"\\U0000d800\"", "0x1p1.5", "0_x1", "1e_1", "0b_"]


def perturb(toks, spans, rng):
    """One grammar-aware change: at the start, end or inside of a production the file was built from."""
    toks = list(toks)
    if not spans:
        return toks, "none"
    kind, start, end = rng.choice(spans)
    end = min(end, len(toks))
    start = min(start, end - 1)
    op = rng.randrange(8)
    where = rng.choice([start, end - 1, rng.randrange(start, end)])
    tok = toks[where]
    if op == 0 and tok != SEMI:
        del toks[where]
        return toks, "drop %r in %s" % (tok, kind)
    if op == 1:
        toks.insert(where, tok)
        return toks, "duplicate %r in %s" % (tok, kind)
    if op == 2 and where + 1 < len(toks):
        toks[where], toks[where + 1] = toks[where + 1], toks[where]
        return toks, "swap %r and %r in %s" % (toks[where + 1], toks[where], kind)
    if op == 3:
        lits = [i for i in range(start, end) if toks[i][0].isdigit() or toks[i][0] in "'\"`."]
        if lits:
            i = rng.choice(lits)
            bad = rng.choice(BAD_LITERALS)
            old = toks[i]
            toks[i] = bad
            return toks, "literal %r for %r in %s" % (bad, old, kind)
    at = rng.choice([start, end, rng.randrange(start, end + 1)])
    ins = rng.choice(INSERTS)
    toks.insert(at, NL if ins == "\n" else ins)
    return toks, "insert %r at %s %s" % (ins, "start of" if at == start else "end of" if at == end else "inside", kind)


# The rules of go/parser beyond the grammar's productions that the generator keeps, each of which a
# near miss may break: "[...]T" where an expression or type is read (dots), "~" before a type
# argument, a trailing comma after the type arguments of a plain name where go/parser cannot tell a
# name from a type yet, "chan" before a "<-chan" element unparenthesized, a function type converted
# to unparenthesized, a composite literal of a type name in a header unparenthesized, "~" first in
# a statement, named and unnamed parameters mixed, "x.(type)" alone as a switch tag, three
# expressions before "= range", "~" before a type literal where go/parser reads an expression in
# a type declaration's parameters, type parameters on an alias that read as an array length, an
# array length "a[b, c]" that reads as type parameters, a label before "case", "go *T(x)(y)".
RULES = ("dots", "tilde-arg", "trailing-comma", "chan-paren", "conversion-paren", "header-literal",
         "stmt-tilde", "mixed-params", "switch-guard", "range-lhs", "tilde-type", "alias-params",
         "array-or-params", "case-label", "go-call")


# Depth budgets: most files small, some deep.
DEPTHS = (2, 3, 3, 4, 4, 5, 6, 8)


def generate(seed, index, mode):
    """File `index` of `seed`: (text, note)."""
    rng = random.Random("%d:%d" % (seed, index))
    near = mode == "near-miss" or (mode == "mix" and rng.random() < 0.5)
    depth = rng.choice(DEPTHS)
    relax = rng.choice(RULES) if near and rng.random() < 0.25 else None
    g = Gen(rng, depth, relax)
    g.source_file()
    toks = g.toks
    note = "valid"
    if relax:
        note = "breaks " + relax
    elif near:
        toks, note = perturb(toks, g.spans, rng)
    return render(toks, rng), note


def write_files(args):
    """Writes files [first, first + count) of seed into out; returns [(path, note)]."""
    seed, first, count, mode, out = args
    written = []
    for i in range(first, first + count):
        text, note = generate(seed, i, mode)
        path = os.path.join(out, "s%d-%d.go" % (seed, i))
        # An invalid byte is a lone surrogate here (\udcff for 0xff).
        with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.write(text)
        written.append((path, note))
    return written


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--mode", choices=["valid", "near-miss", "mix"], default="mix")
    ap.add_argument("--out", help="directory for the files")
    ap.add_argument("--print", type=int, metavar="I", help="write file I to standard output, and its note to standard error")
    ap.add_argument("-j", type=int, default=1, help="processes writing files")
    ap.add_argument("--coverage", action="store_true",
                    help="print how often each production and each of go/parser's extra forms was written")
    a = ap.parse_args()
    if a.print is not None:
        text, note = generate(a.seed, a.print, a.mode)
        sys.stdout.write(text)
        sys.stderr.write(note + "\n")
        return
    if a.coverage:
        seen = {}
        for i in range(a.first, a.first + a.count):
            rng = random.Random("%d:%d" % (a.seed, i))
            g = Gen(rng, rng.choice(DEPTHS))
            g.source_file()
            for kind, _, _ in g.spans:
                seen[kind] = seen.get(kind, 0) + 1
        for kind in sorted(seen, key=lambda k: (k.startswith("lax: "), k)):
            print("%9d  %s" % (seen[kind], kind))
        return
    if not a.out:
        ap.error("--out, --print or --coverage is required")
    os.makedirs(a.out, exist_ok=True)
    step = max(1, min(500, a.count // max(1, a.j * 4) or 1))
    jobs = [(a.seed, f, min(step, a.first + a.count - f), a.mode, a.out) for f in range(a.first, a.first + a.count, step)]
    if a.j > 1:
        with multiprocessing.Pool(a.j) as pool:
            for _ in pool.imap_unordered(write_files, jobs):
                pass
    else:
        for j in jobs:
            write_files(j)


if __name__ == "__main__":
    main()
