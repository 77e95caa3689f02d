// Preprocessor plumbing behind NIVRA_RECORD and NIVRA_ENUM (see json_record.h):
// a FOR_EACH over up to 64 arguments and a test telling `name` from `(name, "key")`.
// Nothing here is meant to be used directly.
#pragma once

// Pasting takes two steps because operands of ## are not macro-expanded first. The outer macro
// expands its arguments and only then hands them to the inner one, so IF_PAREN gets a call to
// NIVRA_JSON_PP_IF_1 or NIVRA_JSON_PP_IF_0. With ## used directly, the unexpanded name
// NIVRA_JSON_PP_IS_PAREN would be glued on instead.
#define NIVRA_JSON_PP_CAT(a, b) NIVRA_JSON_PP_CAT_(a, b)
#define NIVRA_JSON_PP_CAT_(a, b) a##b

// NIVRA_JSON_PP_IS_PAREN(x): 1 when x is a parenthesised list, else 0.
#define NIVRA_JSON_PP_IS_PAREN(x) NIVRA_JSON_PP_CHECK(NIVRA_JSON_PP_IS_PAREN_PROBE x)
// A function-like macro is expanded only when a "(" follows its name, and that is the whole test.
// For (name, "key") the probe swallows the list and leaves "~, 1,", which puts 1 in second place.
// For a plain name nothing is expanded, the probe's own name stays in first place, and the default
// 0 appended by CHECK comes second.
#define NIVRA_JSON_PP_IS_PAREN_PROBE(...) ~, 1,
// The extra level lets the probe's commas turn into argument separators before CHECK_N takes its
// second argument; passed to CHECK_N directly, the probe's result would still be one argument. The
// closing ~ keeps the variadic part of CHECK_N from being empty in the plain-name case.
#define NIVRA_JSON_PP_CHECK(...) NIVRA_JSON_PP_CHECK_N(__VA_ARGS__, 0, ~)
#define NIVRA_JSON_PP_CHECK_N(x, n, ...) n

// NIVRA_JSON_PP_IF_PAREN(x, then, else): `then` when x is parenthesised, else `else`.
#define NIVRA_JSON_PP_IF_PAREN(x, t, e) NIVRA_JSON_PP_CAT(NIVRA_JSON_PP_IF_, NIVRA_JSON_PP_IS_PAREN(x))(t, e)
// The branch that is not chosen disappears from the output, so it may be meaningless for the given
// x. Both branches are already expanded when they arrive here, so neither may expand to a bare
// comma: it would add a third argument. Commas inside parentheses do no harm.
#define NIVRA_JSON_PP_IF_1(t, e) t
#define NIVRA_JSON_PP_IF_0(t, e) e

// NIVRA_JSON_PP_FOR_EACH(m, c, a, b, ...) -> m(c, a) m(c, b) ...
#define NIVRA_JSON_PP_FOR_EACH(m, c, ...) \
  NIVRA_JSON_PP_CAT(NIVRA_JSON_PP_FE_, NIVRA_JSON_PP_COUNT(__VA_ARGS__))(m, c, __VA_ARGS__)

// Counting works by displacement: the caller's arguments push the descending numbers to the right,
// and the number that lands in the 65th place is the count. With three arguments 64 lands in _4, 4
// in _64 and 3 in n. A parenthesised (name, "key") counts as one, since its comma is protected. An
// empty list also counts as one, because it is a single empty argument. The closing ~ leaves
// something for the variadic part when there is just one argument.
#define NIVRA_JSON_PP_COUNT(...) NIVRA_JSON_PP_COUNT_(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, ~)
// With more than 64 arguments, n receives one of the caller's own arguments instead of a number,
// and FOR_EACH pastes that onto FE_. Raising the limit means extending the number list, these
// parameters and the FE_ ladder together.
#define NIVRA_JSON_PP_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58, _59, _60, _61, _62, _63, _64, n, ...) n

// The preprocessor does not expand a macro again inside its own expansion, so the loop is a ladder
// with one macro for each count, and this is its last rung. For the same reason m must not use
// FOR_EACH itself.
#define NIVRA_JSON_PP_FE_1(m, c, x) m(c, x)
// Each rung emits m for the first argument and passes the rest one rung down, with c unchanged.
// FE_3(m, c, p, q, r) gives m(c, p) FE_2(m, c, q, r) and ends as m(c, p) m(c, q) m(c, r), in the
// order written. Nothing is put between the calls, so m has to supply any comma or semicolon
// itself.
#define NIVRA_JSON_PP_FE_2(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_1(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_3(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_2(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_4(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_3(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_5(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_4(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_6(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_5(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_7(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_6(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_8(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_7(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_9(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_8(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_10(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_9(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_11(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_10(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_12(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_11(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_13(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_12(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_14(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_13(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_15(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_14(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_16(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_15(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_17(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_16(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_18(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_17(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_19(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_18(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_20(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_19(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_21(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_20(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_22(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_21(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_23(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_22(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_24(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_23(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_25(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_24(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_26(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_25(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_27(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_26(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_28(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_27(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_29(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_28(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_30(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_29(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_31(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_30(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_32(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_31(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_33(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_32(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_34(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_33(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_35(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_34(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_36(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_35(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_37(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_36(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_38(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_37(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_39(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_38(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_40(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_39(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_41(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_40(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_42(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_41(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_43(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_42(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_44(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_43(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_45(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_44(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_46(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_45(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_47(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_46(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_48(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_47(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_49(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_48(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_50(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_49(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_51(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_50(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_52(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_51(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_53(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_52(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_54(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_53(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_55(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_54(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_56(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_55(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_57(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_56(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_58(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_57(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_59(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_58(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_60(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_59(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_61(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_60(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_62(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_61(m, c, __VA_ARGS__)
#define NIVRA_JSON_PP_FE_63(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_62(m, c, __VA_ARGS__)
// A rung's number must equal the number of arguments it is given, so that exactly one is left at
// FE_1, which takes no more. COUNT provides that match.
#define NIVRA_JSON_PP_FE_64(m, c, x, ...) m(c, x) NIVRA_JSON_PP_FE_63(m, c, __VA_ARGS__)
