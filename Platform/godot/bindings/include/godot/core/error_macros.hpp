// The engine's error macros: each prints the engine's text through
// print_error(_with_message) or print_warning(_with_message), with the
// function, file and line, then returns as its name says.
//
//   ERR_FAIL_COND(x)          "Condition \"x\" is true."
//   ERR_FAIL_COND_V(x, v)     "Condition \"x\" is true. Returning: v"
//   ERR_FAIL_NULL(p)          "Parameter \"p\" is null."
//   ERR_FAIL_INDEX(i, n)      "Index i = <i> is out of bounds (n = <n>)."
//   ERR_FAIL(), ERR_FAIL_V(v) "Method/function failed." / "... Returning: v"
//   ERR_PRINT(m), WARN_PRINT(m)
//   DEV_ASSERT(x)             "FATAL: DEV_ASSERT failed  \"x\" is false.", then aborts
//
// The _MSG forms add a message, which the engine shows in place of the text.
#pragma once

#include <atomic>

#include "godot/core/defs.hpp"

namespace godot
{
	// Checks a condition in the caller's own function, prints a report with that function's name,
	// file and line, and then leaves by return, continue, break or a process stop. These have to
	// be macros, since a function could neither return for its caller nor see the caller's line.
	// The checks funnel into the _err_print_error overloads, or into _err_print_index_error when
	// numbers are shown. The if/else ((void)0) shape makes a use one statement that needs its
	// semicolon and cannot capture an else that follows it. String is only declared here, so code
	// that passes one must include its definition.
	class String;

	// Text only. The two flags come last with defaults, so a warning must spell out
	// p_editor_notify to reach p_is_warning.
	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, bool p_editor_notify = false, bool p_is_warning = false);
	// Needed for literal messages: without it a const char * would convert to bool sooner than to
	// String, picking the overload above, and the message would be lost as p_editor_notify = true.
	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message, bool p_editor_notify = false, bool p_is_warning = false);
	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const String &p_message, bool p_editor_notify = false, bool p_is_warning = false);
	// Lets a String built at run time be the main text, so ERR_PRINT and WARN_PRINT accept it as
	// well as a literal.
	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, bool p_editor_notify = false, bool p_is_warning = false);
	// Takes both the values and their source text, so a report can show i = 7 beside n = 4.
	// Narrower integers widen to int64_t on the way in.
	void	_err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size,
				const char *p_index_str, const char *p_size_str, const char *p_message = "", bool p_editor_notify = false);
	// p_message has no default here, unlike above; with one in both, a call without a message
	// would be ambiguous.
	void	_err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size,
				const char *p_index_str, const char *p_size_str, const String &p_message, bool p_editor_notify = false);
	// Stops the process after a fatal print.
	[[noreturn]] void	_err_fatal();
}

// Valid indices are 0 to m_size - 1: with a size of 3, index 2 passes and 3 fails, and a size of 0
// refuses every index. Both arguments are pasted in more than once, m_index being read twice even
// when it is valid, so pass expressions without side effects, not i++ or a call that changes
// something.
#define ERR_FAIL_INDEX(m_index, m_size)                                                                                             \
	if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                                         \
		::godot::_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size));           \
		return;                                                                                                                     \
	} else ((void)0)
// m_msg is evaluated only on failure, so a String put together in the argument costs nothing while
// the index is in range. The same holds for the other _MSG checks.
#define ERR_FAIL_INDEX_MSG(m_index, m_size, m_msg)                                                                                  \
	if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                                         \
		::godot::_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size), m_msg);    \
		return;                                                                                                                     \
	} else ((void)0)
// m_retval is evaluated after the print and only on failure. It is not named in the report, unlike
// in the ERR_FAIL_COND_V forms.
#define ERR_FAIL_INDEX_V(m_index, m_size, m_retval)                                                                                 \
	if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                                         \
		::godot::_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size));           \
		return m_retval;                                                                                                            \
	} else ((void)0)
#define ERR_FAIL_INDEX_V_MSG(m_index, m_size, m_retval, m_msg)                                                                      \
	if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                                         \
		::godot::_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size), m_msg);    \
		return m_retval;                                                                                                            \
	} else ((void)0)

// The parameter is evaluated once. Its source text is joined to its neighbours as adjacent
// literals at compile time: ERR_FAIL_NULL(node) prints Parameter "node" is null. An argument that
// is itself a macro shows up expanded, because it passes through _STR as an argument.
#define ERR_FAIL_NULL(m_param)                                                                                          \
	if (unlikely(m_param == nullptr)) {                                                                                 \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter \"" _STR(m_param) "\" is null.");        \
		return;                                                                                                         \
	} else ((void)0)
#define ERR_FAIL_NULL_MSG(m_param, m_msg)                                                                               \
	if (unlikely(m_param == nullptr)) {                                                                                 \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter \"" _STR(m_param) "\" is null.", m_msg); \
		return;                                                                                                         \
	} else ((void)0)
// For functions with a result; m_retval must convert to the function's return type, as in any
// return statement.
#define ERR_FAIL_NULL_V(m_param, m_retval)                                                                              \
	if (unlikely(m_param == nullptr)) {                                                                                 \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter \"" _STR(m_param) "\" is null.");        \
		return m_retval;                                                                                                \
	} else ((void)0)
#define ERR_FAIL_NULL_V_MSG(m_param, m_retval, m_msg)                                                                   \
	if (unlikely(m_param == nullptr)) {                                                                                 \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter \"" _STR(m_param) "\" is null.", m_msg); \
		return m_retval;                                                                                                \
	} else ((void)0)

// Fails when the condition is true, the reverse of an assert: write what must not happen, such as
// size < 0. A comma outside round parentheses, as in is_same_v<A, B>, splits the argument, so wrap
// such a condition in parentheses.
#define ERR_FAIL_COND(m_cond)                                                                                      \
	if (unlikely(m_cond)) {                                                                                        \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition \"" _STR(m_cond) "\" is true.");    \
		return;                                                                                                    \
	} else ((void)0)
#define ERR_FAIL_COND_MSG(m_cond, m_msg)                                                                           \
	if (unlikely(m_cond)) {                                                                                        \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition \"" _STR(m_cond) "\" is true.", m_msg); \
		return;                                                                                                    \
	} else ((void)0)
// The return value appears as source text, not as its number: ERR_FAIL_COND_V(size < 0,
// ERR_INVALID_DATA) ends with Returning: ERR_INVALID_DATA, not with 30.
#define ERR_FAIL_COND_V(m_cond, m_retval)                                                                                                   \
	if (unlikely(m_cond)) {                                                                                                                 \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition \"" _STR(m_cond) "\" is true. Returning: " _STR(m_retval));  \
		return m_retval;                                                                                                                    \
	} else ((void)0)
#define ERR_FAIL_COND_V_MSG(m_cond, m_retval, m_msg)                                                                                        \
	if (unlikely(m_cond)) {                                                                                                                 \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition \"" _STR(m_cond) "\" is true. Returning: " _STR(m_retval), m_msg); \
		return m_retval;                                                                                                                    \
	} else ((void)0)

// Works only directly inside the caller's loop. This is why the macros use if/else and not a
// do/while wrapper: continue would then act on the wrapper and the caller's loop body would run
// on.
#define ERR_CONTINUE(m_cond)                                                                                        \
	if (unlikely(m_cond)) {                                                                                         \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition \"" _STR(m_cond) "\" is true. Continuing."); \
		continue;                                                                                                   \
	} else ((void)0)
// Leaves the innermost loop or switch around it, so inside a switch it ends the switch and the
// loop outside goes on.
#define ERR_BREAK(m_cond)                                                                                           \
	if (unlikely(m_cond)) {                                                                                         \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition \"" _STR(m_cond) "\" is true. Breaking."); \
		break;                                                                                                      \
	} else ((void)0)

// Unconditional, for branches that are already known to be wrong. The if (true) keeps the same
// one-statement form as the checks; what follows it in the block does not run.
#define ERR_FAIL()                                                                        \
	if (true) {                                                                           \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/function failed."); \
		return;                                                                           \
	} else ((void)0)
#define ERR_FAIL_MSG(m_msg)                                                                      \
	if (true) {                                                                                  \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/function failed.", m_msg); \
		return;                                                                                  \
	} else ((void)0)
// The value is both printed as source text and returned, so it is evaluated once, by the return.
#define ERR_FAIL_V(m_retval)                                                                                         \
	if (true) {                                                                                                      \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/function failed. Returning: " _STR(m_retval)); \
		return m_retval;                                                                                             \
	} else ((void)0)
#define ERR_FAIL_V_MSG(m_retval, m_msg)                                                                                     \
	if (true) {                                                                                                             \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/function failed. Returning: " _STR(m_retval), m_msg); \
		return m_retval;                                                                                                    \
	} else ((void)0)

// Only prints, and the caller goes on. It is a plain call, with the overload chosen by whether
// m_msg is a literal or a String.
#define ERR_PRINT(m_msg) ::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_msg)
// The flag is a static of the block, so each place that uses the macro has its own, and in a
// template each instantiation does. exchange returns the old value and clears the flag in one
// step, so when several threads arrive together just one sees true and prints. Later passes do not
// even evaluate m_msg.
#define ERR_PRINT_ONCE(m_msg)                                              \
	if (true) {                                                            \
		static std::atomic<bool> first_print{ true };                      \
		if (first_print.exchange(false))                                   \
			::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_msg); \
	} else ((void)0)
// The last two arguments are p_editor_notify = false and p_is_warning = true. As bools they select
// an overload without a message, so m_msg is the main text.
#define WARN_PRINT(m_msg) ::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_msg, false, true)
// Each use has its own flag here too, so one warning does not silence another.
#define WARN_PRINT_ONCE(m_msg)                                                          \
	if (true) {                                                                         \
		static std::atomic<bool> first_print{ true };                                   \
		if (first_print.exchange(false))                                                \
			::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_msg, false, true); \
	} else ((void)0)

// The print comes first because _err_fatal does not return. With no return statement this fits
// functions of any result type, and code after it can rely on the condition being false.
#define CRASH_COND(m_cond)                                                                                          \
	if (unlikely(m_cond)) {                                                                                         \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Condition \"" _STR(m_cond) "\" is true."); \
		::godot::_err_fatal();                                                                                      \
	} else ((void)0)
#define CRASH_NOW_MSG(m_msg)                                                                     \
	if (true) {                                                                                  \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Method/function failed.", m_msg); \
		::godot::_err_fatal();                                                                   \
	} else ((void)0)

// Fails when the condition is false, opposite to CRASH_COND. The inner parentheses matter: without
// them !(a == b) would become !a == b. No build switch surrounds it here, so the condition is
// evaluated wherever the macro is used.
#define DEV_ASSERT(m_cond)                                                                                                 \
	if (unlikely(!(m_cond))) {                                                                                             \
		::godot::_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: DEV_ASSERT failed  \"" _STR(m_cond) "\" is false."); \
		::godot::_err_fatal();                                                                                             \
	} else ((void)0)
