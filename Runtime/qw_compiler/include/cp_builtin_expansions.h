// Implementation callbacks of the built-in functions that have no IR
// operation of their own: when overload resolution binds a call to one of
// them, the callback builds a small untyped tree of maths functions,
// operators, constants and selects in the call's place (typing then types
// it). Every node carries the call's location. A wrong argument count or a
// node that cannot be made gives null without a message.
//
// The generic callbacks read the code their declaration binds (a maths
// function code of CCompilerASTNodeMathFunction, a lerp/clamp/within kind,
// an operator row or a value type) from the declaration's first further word;
// BindCode sets it.
//
// "cross" reads the handedness of the global frame (cp_global_frame.h) when
// the call is expanded: a left-handed frame swaps its arguments.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_string_id.h"

#include "cp_symbol_registry.h"

namespace Flarewisp
{
	namespace Compiler
	{
		// Constants of one lane, frequency constant.
		CCompilerASTNode	*CreateIntZeroConstant(CCompilerASTContext *context, const SCompilerLocation &location);
		CCompilerASTNode	*CreateFloatConstant(CCompilerASTContext *context, const SCompilerLocation &location, float value);

		// Exactly `count` arguments, none of them null: what an expansion checks
		// before it builds.
		bool	ArgumentsPresent(TMemoryView<CCompilerASTNode* const> args, u32 count);

		inline void	BindCode(SCompilerFunctionDecl &decl, u32 code) { decl.m_FurtherWords[0] = code; }
		inline u32	BoundCode(const SCompilerFunctionDecl &decl) { return decl.m_FurtherWords[0]; }

#define QW_COMPILER_EXPANSION(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, \
																CStringId nameId, CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> args, \
																SCompilerASTSymbolDomains &domains)
		// f(a[, b]) for the bound maths code f.
		QW_COMPILER_EXPANSION(ExpandMathFunction);
		// f(a * pi/180): the argument in degrees.
		QW_COMPILER_EXPANSION(ExpandMathFunctionDegreesIn);
		// f(a[, b]) * 180/pi: the result in degrees.
		QW_COMPILER_EXPANSION(ExpandMathFunctionDegreesOut);
		// lerp (0), clamp (1), within (2) of the three arguments.
		QW_COMPILER_EXPANSION(ExpandMathFunction3);
		// The bound operator row of one or two arguments.
		QW_COMPILER_EXPANSION(ExpandOperator);
		// The argument's bits read as the bound value type.
		QW_COMPILER_EXPANSION(ExpandReinterpret);
		QW_COMPILER_EXPANSION(ExpandCross);
		QW_COMPILER_EXPANSION(ExpandCrossRH);
		QW_COMPILER_EXPANSION(ExpandCrossLH);
		// !(isfinite(x) || isinf(x))
		QW_COMPILER_EXPANSION(ExpandIsNan);
		// saturate((c - a) / (b - a))
		QW_COMPILER_EXPANSION(ExpandLinearstep);
		// t * t * (3 - t * 2), t = clamp((c - a) / (b - a), 0, 1)
		QW_COMPILER_EXPANSION(ExpandSmoothstep);
		// lerp(a, b, c * c * (3 - c * 2))
		QW_COMPILER_EXPANSION(ExpandSmoothlerp);
		// x - floor(x)
		QW_COMPILER_EXPANSION(ExpandWavesaw);
		// (abs(abs(fracSign(x * 0.5 - 0.25)) - 0.5) * 4) - 1
		QW_COMPILER_EXPANSION(ExpandWavetri);
		// sign((0.5 - s) - select(0, 1, s < 0)), s = fracSign(x * 0.5)
		QW_COMPILER_EXPANSION(ExpandWavesq);
#undef QW_COMPILER_EXPANSION
	}
}
