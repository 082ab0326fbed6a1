/*
 * Types the maths operations, the maths functions of up to three arguments and the select node,
 * and holds the rule that combines two base types. Functions and select find a common type for
 * their values, refuse types they cannot handle, convert the arguments, and then set their own
 * type and frequency. The plain operation does none of this: its creator passes operands that are
 * already typed and converted, together with the result type. In PropagateTypes null stands for
 * failure, and on success the node returns itself.
 */
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_types.h"
#include "cp_ir_ops.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	// Dimensions must be equal, or one of them must be 1; 2 with 3 gives void. The larger scalar
	// wins, and b wins a tie. For float3 with an int of the same size the tie picks int, the float
	// step below turns it into int's float type, and the result keeps dimension 3.
	s32		Compiler::PromoteBaseTypes(s32 a, s32 b)
	{
		if (a == b)
			return a;
		const u32	da = DimensionOf(a);
		const u32	db = DimensionOf(b);
		if (da != 1 && db != 1 && da != db)
			return BaseType_Void;
		const s32	sa = ScalarTypeOf(a);
		const s32	sb = ScalarTypeOf(b);
		s32			s = BaseTypeDesc(sb).m_Size >= BaseTypeDesc(sa).m_Size ? sb : sa;
		// This has to follow the size choice, since the larger scalar can be an integer while the
		// other operand is a float.
		if (IsFloatType(a) || IsFloatType(b))
			s = BaseTypeDesc(s).m_FloatType;
		return VectorTypeOf(s, da > db ? da : db).m_TypeID;
	}

	namespace
	{
		u32		HighestFrequency(CCompilerASTNode *const *nodes, u32 count)
		{
			// Null entries are skipped and an empty list gives 0, so the result starts from the
			// lowest value.
			u32	f = 0;
			for (u32 i = 0; i < count; ++i)
			{
				if (nodes[i] != nullptr)
					f = MaxFrequency(f, nodes[i]->Current()->Frequency());
			}
			return f;
		}

		bool	AllSideEffectFree(CCompilerASTNode *const *nodes, u32 count)
		{
			// One argument with side effects makes the whole node count as having them; an empty
			// list counts as free of them.
			for (u32 i = 0; i < count; ++i)
			{
				if (nodes[i] != nullptr && !nodes[i]->Current()->IsSideEffectFree())
					return false;
			}
			return true;
		}
	}

	//----------------------------------------------------------------------------
	// Maths operation

	CCompilerASTNodeMathOp::CCompilerASTNodeMathOp(CCompilerASTContext *context, const SCompilerLocation &location, s32 op, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Op(op)
	,	m_Count(second != nullptr ? 2 : 1)
	,	m_Operands{ first, second }
	{
		// The type comes from the creator and is not worked out again later, so it must already be
		// the result type, for example bool3 for a comparison of two float3 operands.
		SetType(typeId);
	}

	CCompilerASTNodeMathOp	*CCompilerASTNodeMathOp::Create(CCompilerASTContext *context, const SCompilerLocation &location, s32 op, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId)
	{
		// A null second operand is allowed and makes the operation unary.
		if (first == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeMathOp>(context, location, op, first, second, typeId);
	}

	CCompilerASTNode	*CCompilerASTNodeMathOp::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeMathOp	*clone = Create(context, Location(), m_Op, m_Operands[0], m_Count > 1 ? m_Operands[1] : nullptr, Type());
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	bool	CCompilerASTNodeMathOp::IsSideEffectFree() const { return AllSideEffectFree(m_Operands, m_Count); }

	CCompilerASTNode	*CCompilerASTNodeMathOp::PropagateTypes(SCompilerASTSymbolDomains &)
	{
		// The operands are not typed here. They must have been typed before the node is, or their
		// frequencies mean nothing yet.
		SetFrequency(HighestFrequency(m_Operands, m_Count));
		return this;
	}

	//----------------------------------------------------------------------------
	// Maths functions

	CCompilerASTNodeMathFunction::CCompilerASTNodeMathFunction(CCompilerASTContext *context, const SCompilerLocation &location, u32 func, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Func(func)
	{
		// A null argument is skipped instead of stored, so a lone second argument lands in slot 0
		// with a count of 1.
		if (first != nullptr)
			m_Args[m_Count++] = first;
		if (second != nullptr)
			m_Args[m_Count++] = second;
		SetType(typeId);
	}

	CCompilerASTNodeMathFunction	*CCompilerASTNodeMathFunction::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 func, CCompilerASTNode *first, CCompilerASTNode *second, u32 typeId)
	{
		return CreateNode<CCompilerASTNodeMathFunction>(context, location, func, first, second, typeId);
	}

	CCompilerASTNode	*CCompilerASTNodeMathFunction::Clone(CCompilerASTContext *context) const
	{
		// The constructor counts the arguments afresh, so an unused slot has to be null for the
		// clone to get the same count.
		CCompilerASTNodeMathFunction	*clone = Create(context, Location(), m_Func, m_Args[0], m_Args[1], Type());
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	bool	CCompilerASTNodeMathFunction::IsSideEffectFree() const { return AllSideEffectFree(m_Args, m_Count); }

	CCompilerASTNode	*CCompilerASTNodeMathFunction::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		using namespace Compiler::IR;
		// Create accepts a call without arguments; it is turned down here, before the arrays are
		// used.
		if (m_Count == 0)
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		u32					types[2];
		// Besides the common type this fills in the type of each argument, which the quaternion
		// test and the conversion below rely on.
		const u32			t = CommonType(TMemoryView<CCompilerASTNode*>(m_Args, m_Count), types, domains);
		SetType(t);
		if (IsVoidOrInvalid(t))
			return nullptr;
		// An unknown function has no descriptor and so no flags, which means that bool and int
		// arguments are converted to float.
		const SOp_MathFunc::SFuncDesc	*desc = SOp_MathFunc::GetFuncDesc(m_Func);
		const char	*name = desc != nullptr ? desc->m_Name : "";
		const u32	flags = desc != nullptr ? desc->m_Flags : 0;
		for (u32 i = 0; i < m_Count; ++i)
		{
			if (BaseOf(ctx, types[i]) == BaseType_Quaternion)
			{
				Error(239, "math function '%s' does not support type '%s'", name, TypeName(ctx, types[i]));
				return nullptr;
			}
		}
		if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Args, m_Count), true))
			return nullptr;
		const s32	base = BaseOf(ctx, t);
		const s32	s = Compiler::ScalarTypeOf(base);
		const u32	d = Compiler::DimensionOf(base);
		const bool	intOk = (flags & SOp_MathFunc::Prop_Integer) != 0;
		const bool	boolOk = (flags & SOp_MathFunc::Prop_BoolArg) != 0;
		u32			argType = t;
		u32			result;
		// A reduction folds the components into one scalar, so argument and result types differ.
		// An int3 passed to a reduction without the integer flag is converted to float3 and gives
		// a float.
		if ((flags & SOp_MathFunc::Prop_Reduction) != 0)
		{
			if (m_Func == SOp_MathFunc::All || m_Func == SOp_MathFunc::Any)
			{
				// All and Any accept bool and int as they are. Other scalars become bool of the
				// same dimension, so float3 turns into bool3, and the result is a single bool.
				if (s != BaseType_Bool && s != BaseType_Int)
					argType = VectorId(ctx, BaseType_Bool, d);
				result = ctx->ScriptTypeOf(BaseType_Bool);
			}
			else if (s == BaseType_Int && !intOk)
			{
				argType = VectorId(ctx, BaseType_Float, d);
				result = ctx->ScriptTypeOf(BaseType_Float);
			}
			else if (s == BaseType_Bool && !boolOk)
			{
				// A bool goes to int where the function takes integers and to float otherwise:
				// bool2 becomes int2 with an int result.
				const s32	to = intOk ? BaseType_Int : BaseType_Float;
				argType = VectorId(ctx, to, d);
				result = ctx->ScriptTypeOf(to);
			}
			else
				result = ctx->ScriptTypeOf(s);
		}
		else
		{
			if (s == BaseType_Bool && !boolOk)
				argType = VectorId(ctx, intOk ? BaseType_Int : BaseType_Float, d);
			else if (s == BaseType_Int && !intOk)
				argType = VectorId(ctx, BaseType_Float, d);
			// Cross is fixed to float3 and overrides the choice made above, so it must come before
			// the result type is taken from the argument type.
			if (m_Func == SOp_MathFunc::Cross)
				argType = ctx->ScriptTypeOf(BaseType_Float3);
			result = argType;
		}
		if (!ConvertArguments(TMemoryView<CCompilerASTNode*>(m_Args, m_Count), types, argType, domains))
			return nullptr;
		// The arguments stay in their own type and the result alone becomes bool, one per
		// component: float4 gives bool4.
		if ((flags & SOp_MathFunc::Prop_Reduction) == 0 && (m_Func == SOp_MathFunc::IsFinite || m_Func == SOp_MathFunc::IsInf))
			result = VectorId(ctx, BaseType_Bool, Compiler::DimensionOf(BaseOf(ctx, argType)));
		SetType(result);
		SetFrequency(HighestFrequency(m_Args, m_Count));
		return this;
	}

	CCompilerASTNodeMathFunction3::CCompilerASTNodeMathFunction3(CCompilerASTContext *context, const SCompilerLocation &location, u32 func, CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *c, u32 typeId)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Func(func)
	,	m_Args{ a, b, c }
	{
		SetType(typeId);
	}

	CCompilerASTNodeMathFunction3	*CCompilerASTNodeMathFunction3::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 func,
																		   CCompilerASTNode *a, CCompilerASTNode *b, CCompilerASTNode *c, u32 typeId)
	{
		// Later code dereferences all three arguments without a null test, so none may be missing.
		if (a == nullptr || b == nullptr || c == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeMathFunction3>(context, location, func, a, b, c, typeId);
	}

	CCompilerASTNode	*CCompilerASTNodeMathFunction3::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeMathFunction3	*clone = Create(context, Location(), m_Func, m_Args[0], m_Args[1], m_Args[2], Type());
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	bool	CCompilerASTNodeMathFunction3::IsSideEffectFree() const { return AllSideEffectFree(m_Args, 3); }

	CCompilerASTNode	*CCompilerASTNodeMathFunction3::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		using namespace Compiler::IR;
		CCompilerASTContext	*ctx = Context();
		for (u32 i = 0; i < 3; ++i)
		{
			// The quaternion test reads the type the argument carries before CommonType runs, so
			// such an argument gets this specific message.
			const u32	carried = m_Args[i]->Current()->Type();
			if (BaseOf(ctx, carried) == BaseType_Quaternion)
			{
				Error(239, "math function '%s' does not support type '%s'", SOp_MathFunc3::FuncName(m_Func), TypeName(ctx, carried));
				return nullptr;
			}
		}
		u32			types[3];
		const u32	t = CommonType(TMemoryView<CCompilerASTNode*>(m_Args, 3), types, domains);
		if (IsVoidOrInvalid(t))
			return nullptr;
		SetType(t);
		if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Args, 3), true))
			return nullptr;
		// The float type that belongs to the common type becomes the conversion target, so that
		// integer arguments are not interpolated as integers.
		if (m_Func == SOp_MathFunc3::Lerp)
			SetType(ctx->ScriptTypeOf(Compiler::BaseTypeDesc(BaseOf(ctx, t)).m_FloatType));
		if (!ConvertArguments(TMemoryView<CCompilerASTNode*>(m_Args, 3), types, Type(), domains))
			return nullptr;
		// The node's type served as conversion target until now. Setting bool any earlier would
		// convert the arguments to bool: float3 arguments must stay float3 and give bool3.
		if (m_Func == SOp_MathFunc3::Within)
			SetType(VectorId(ctx, BaseType_Bool, Compiler::DimensionOf(BaseOf(ctx, Type()))));
		SetFrequency(HighestFrequency(m_Args, 3));
		return this;
	}

	//----------------------------------------------------------------------------
	// Select

	CCompilerASTNodeSelect::CCompilerASTNodeSelect(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *first, CCompilerASTNode *second, CCompilerASTNode *condition, u32 typeId)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Children{ first, second, condition }
	{
		SetType(typeId);
	}

	CCompilerASTNodeSelect	*CCompilerASTNodeSelect::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *first, CCompilerASTNode *second,
															CCompilerASTNode *condition, u32 typeId)
	{
		if (first == nullptr || second == nullptr || condition == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeSelect>(context, location, first, second, condition, typeId);
	}

	CCompilerASTNode	*CCompilerASTNodeSelect::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeSelect	*clone = Create(context, Location(), m_Children[0], m_Children[1], m_Children[2], Type());
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	bool	CCompilerASTNodeSelect::IsSideEffectFree() const { return AllSideEffectFree(m_Children, 3); }

	CCompilerASTNode	*CCompilerASTNodeSelect::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTContext	*ctx = Context();
		u32		types[2];
		// The two values share a common type; the condition is left out of it and typed separately
		// below.
		u32		t = CommonType(TMemoryView<CCompilerASTNode*>(m_Children, 2), types, domains);
		if (IsVoidOrInvalid(t))
		{
			Error(257, "'select' or 'iif' operation only accepts numeric values");
			return nullptr;
		}
		if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Children, 3), true))
			return nullptr;
		CCompilerASTNode	*condition = Typed(m_Children[2], domains);
		if (condition == nullptr)
			return nullptr;
		const s32	condBase = BaseOf(ctx, condition->Type());
		const u32	h = Compiler::DimensionOf(condBase);
		const u32	l = Compiler::DimensionOf(BaseOf(ctx, t));
		// A scalar condition picks one whole value of any dimension. A vector condition picks per
		// component, so the values must have its dimension or be scalars, which are widened: bool3
		// with float values gives float3, and bool3 with float2 values is an error.
		if (h != 1)
		{
			if (l != 1 && l != h)
			{
				Error(258, "vector dimensions used in 'select' function parameters are invalid");
				return nullptr;
			}
			if (l == 1)
				t = VectorId(ctx, Compiler::ScalarTypeOf(BaseOf(ctx, t)), h);
		}
		if (!ConvertArguments(TMemoryView<CCompilerASTNode*>(m_Children, 2), types, t, domains))
			return nullptr;
		// A condition of another scalar type is converted at its own dimension, int3 to bool3, and
		// stored back so that the node holds the converted one.
		if (Compiler::ScalarTypeOf(condBase) != BaseType_Bool)
		{
			CCompilerASTNode	*conv = CCompilerASTNodeTypeConverter::Create(ctx, Location(), condition, VectorId(ctx, BaseType_Bool, h));
			CCompilerASTNode	*typed = conv != nullptr ? conv->DoPropagateTypes(domains) : nullptr;
			if (typed == nullptr)
				return nullptr;
			m_Children[2] = typed;
		}
		SetType(t);
		// The condition counts too: a per-particle condition makes the choice per particle even
		// between two constants.
		SetFrequency(HighestFrequency(m_Children, 3));
		return this;
	}
}
