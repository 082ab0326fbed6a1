// Constant syntax-tree nodes built from stored pin values, and the two small
// conversions node emission applies to stored values.
//
// The vector builders give the default (none) constant of the row's type
// when every component that the type holds is zero (-0.0 included), so an
// unset pin and a pin storing zeros give the same node. The "orientation"
// row takes three Euler angles in radians, whichever builder is called, and
// gives a quaternion in the global coordinate frame. The data-type, spatial
// and event rows have no constant: the builders answer null for them. Null
// also means out of memory; the caller treats it as a failed node.
//
// The plain-value constructors (CreateScalar, CreateSplat, ...) live with the
// constant classes (cp_ast_nodes_basic.h).
#pragma once
#include "ps_nodegraph_types.h"

#include "cp_ast_nodes_basic.h"
#include "mt_vector.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		CCompilerASTNode	*MakeBoolConstant(CCompilerASTContext *context, const SCompilerLocation &location, bool value);
		CCompilerASTNode	*MakeFloatConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const float values[4]);
		CCompilerASTNode	*MakeIntConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const s32 values[4]);
		CCompilerASTNode	*MakeBoolVectorConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const u8 values[4]);
		// "auto": the none-constant typed bool; a row with a script type: the
		// none-constant of that type; any other row: null.
		CCompilerASTNode	*MakeDefaultConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row);

		// A constant's four 32-bit words: bools widened to 0/1, ints and floats
		// as stored, zeros beyond the count and for every other type (the
		// quaternion included) and for null. The type is read through the
		// node's context, else through `environment`.
		void	ReadConstantValue(const CCompilerASTNode *node, u32 outWords[4], const SCompilerEnvironment *environment = nullptr);

		// Each component times the float 0.017453294.
		CFloat3	DegreesToRadians3(const CFloat3 &degrees);
		// The absolute value of each component; the most negative integer
		// stays itself (it has no positive counterpart) instead of overflowing.
		CInt3	AbsInt3(const CInt3 &values);
	}
}
