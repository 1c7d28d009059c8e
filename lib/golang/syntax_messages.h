// The words of Go's syntax errors, as the Go toolchain's parser words them (go/parser, Go 1.19,
// BSD-style licence; see THIRD_PARTY_NOTICES). Written once here: the fast parser and the error
// pass (syntax_error.cpp) both take their messages from this file.

#pragma once

#include <string>
#include <string_view>

#include "golang/token.h"

namespace tolvik::golang::msg {

// Whole messages.
inline constexpr char kNestingTooDeep[] = "exceeded max nesting depth";
inline constexpr char kArrayLengthDots[] = "expected array length, found '...'";
inline constexpr char kParenthesizedLiteralType[] = "cannot parenthesize type in composite literal";
inline constexpr char kSecondIndexRequired[] = "2nd index required in 3-index slice";
inline constexpr char kThirdIndexRequired[] = "3rd index required in 3-index slice";
inline constexpr char kFuncTypeTypeParams[] = "function type must have no type parameters";
inline constexpr char kMethodTypeParams[] = "method must have no type parameters";
inline constexpr char kInterfaceMethodTypeParams[] = "interface method must have no type parameters";
inline constexpr char kEmptyTypeParams[] = "empty type parameter list";
inline constexpr char kUnnamedTypeParams[] = "all type parameters must be named";
inline constexpr char kMixedParams[] = "mixed named and unnamed parameters";
inline constexpr char kIllegalLabel[] = "illegal label declaration";
inline constexpr char kMissingIfCondition[] = "missing condition in if statement";
inline constexpr char kVarInIfInit[] = "var declaration not allowed in 'IF' initializer";
inline constexpr char kNewlineBeforeIfBlock[] = "unexpected newline, expecting { after if clause";
inline constexpr char kSemicolonBeforeBlock[] = "unexpected semicolon or newline before {";
inline constexpr char kCommaInArrayLength[] = "unexpected comma; expecting ]";
inline constexpr char kAssignInTypeSwitch[] = "expected ':=', found '='";
inline constexpr char kMissingVarType[] = "missing variable type or initialization";
inline constexpr char kMissingConstValue[] = "missing constant value";
// A scanner that stopped with no error to show (it never should).
inline constexpr char kIllegalToken[] = "illegal token";

// What an "expected ..." message names (see expected()).
inline constexpr char kExpression[] = "expression";
inline constexpr char kOperand[] = "operand";
inline constexpr char kType[] = "type";
inline constexpr char kStatement[] = "statement";
inline constexpr char kDeclaration[] = "declaration";
inline constexpr char kSelectorOrAssertion[] = "selector or type assertion";
inline constexpr char kIdentOnLeftOfDefine[] = "identifier on left side of :=";
inline constexpr char kOneExpression[] = "1 expression";
inline constexpr char kOneOrTwoExpressions[] = "1 or 2 expressions";
inline constexpr char kAtMostTwoExpressions[] = "at most 2 expressions";
inline constexpr char kIfOrBlock[] = "if statement or block";
inline constexpr char kChannelType[] = "channel type";
inline constexpr char kTermOrType[] = "~ term or type";
// ... and what a statement in a header should have been (see notAnExpression()).
inline constexpr char kSwitchExpression[] = "switch expression";
inline constexpr char kBooleanExpression[] = "boolean expression";
inline constexpr char kBooleanOrRange[] = "boolean or range expression";

// The lists a missing ',' is reported in (see missingComma()); a type argument list is also
// what "expected type argument list" names.
inline constexpr char kArgumentList[] = "argument list";
inline constexpr char kCompositeLiteral[] = "composite literal";
inline constexpr char kParameterList[] = "parameter list";
inline constexpr char kTypeArgumentList[] = "type argument list";

// A token as "expected ..., found X" shows it: "newline" for a semicolon inserted at a line end,
// a name's or literal's text (a raw string's without its carriage returns, as the toolchain's
// scanner drops them), or the token's spelling in quotes: "'}'", "'EOF'". `src` holds its text.
std::string found(const Token& t, std::string_view src);

// "expected WHAT", with ", found X" when the error lies at `current`, the token being looked at.
std::string expected(std::string_view what, uint32_t at, const Token& current, std::string_view src);

// A token kind as an "expected" message names it: "'}'", "'IDENT'".
std::string quoted(Tok t);

// "missing ',' in LIST", or "missing ',' before newline in LIST".
std::string missingComma(std::string_view list, bool beforeNewline);

// "expected WANT, found assignment (missing parentheses around composite literal?)", or "simple
// statement" in place of "assignment".
std::string notAnExpression(std::string_view want, bool assignment);

// "function must be invoked in go statement" ("go" or "defer").
std::string notInvoked(std::string_view statement);

// "invalid import path: " and the literal as found() shows it.
std::string invalidImportPath(const Token& literal, std::string_view src);

}  // namespace tolvik::golang::msg
