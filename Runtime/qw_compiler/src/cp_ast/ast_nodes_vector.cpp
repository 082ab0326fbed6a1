/*
 * Implements the syntax tree nodes that reorder, index, measure and resize vectors, and the parser
 * that turns swizzle text into component codes. Codes start at one: 1 to 4 pick a source
 * component, and the next two stand for the constants 0 and 1. PropagateTypes types a node's
 * children, checks them, and returns the node to use from then on, or null on failure. That node
 * is often another one: a no-op yields its operand, a dimension query becomes an int constant, and
 * a resize becomes a swizzle or a construction, so callers must keep the returned pointer.
 */
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ir_ops.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	namespace
	{
		// The code of one swizzle character, 0 when it is none.
		s32		SwizzleCharCode(char c, const s32 axes[3])
		{
			switch (c)
			{
			case 'x': case 'r': return Compiler::Swizzle_X;
			case 'y': case 'g': return Compiler::Swizzle_Y;
			case 'z': case 'b': return Compiler::Swizzle_Z;
			case 'w': case 'a': return Compiler::Swizzle_W;
			case '0': return Compiler::Swizzle_Zero;
			case '1': return Compiler::Swizzle_One;
			// These three letters depend on the axes of the current global frame. An axis entry is
			// a signed component code and only its magnitude is used, so -3 gives 3, which is z;
			// the swizzle selects that component without negating it.
			case 's': return axes[0] < 0 ? -axes[0] : axes[0];
			case 'u': return axes[1] < 0 ? -axes[1] : axes[1];
			case 'f': return axes[2] < 0 ? -axes[2] : axes[2];
			default: return 0;
			}
		}

		// True when the codes run 1, 2, 3 and so on, so { 1, 2 } passes and { 2, 1 } does not; an
		// empty list passes too. The width of the source is not considered here, which is why the
		// swizzler also compares types before it drops itself.
		bool	IsIdentityCode(const s32 *codes, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
			{
				if (codes[i] != s32(i + 1))
					return false;
			}
			return true;
		}
	}

	// Turns a code back into its letter for error texts: 3 gives 'z' and 5 gives '0'. The range
	// test keeps other values from indexing outside the table; they come out as '?'.
	char	Compiler::SwizzleComponentChar(s32 code)
	{
		static const char	kChars[] = "?xyzw01";
		return code >= 0 && code <= 6 ? kChars[code] : '?';
	}

	//----------------------------------------------------------------------------
	// Swizzle

	CCompilerASTNodeVectorSwizzler::CCompilerASTNodeVectorSwizzler(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, const s32 *codes, u32 count)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Operand(operand)
	,	m_Count(count > 4 ? 4 : count)
	{
		// m_Count was already cut to 4 in the initializer list, so a longer list cannot overrun
		// m_Components; codes past the fourth are dropped without an error.
		for (u32 i = 0; i < m_Count; ++i)
			m_Components[i] = codes[i];
		m_Identity = IsIdentityCode(m_Components, m_Count) ? 1 : 0;
	}

	// Repeats one code count times. A count of 1 extracts a single component, as the resize node
	// does, while code x with count 3 spreads a scalar over three components.
	CCompilerASTNodeVectorSwizzler	*CCompilerASTNodeVectorSwizzler::CreateFromIndices(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, s32 code, u32 count)
	{
		if (operand == nullptr)
			return nullptr;
		const s32	codes[4] = { code, code, code, code };
		return CreateNode<CCompilerASTNodeVectorSwizzler>(context, location, operand, codes, count);
	}

	// The constructor copies the codes into the node, so the view only has to stay valid for the
	// duration of this call.
	CCompilerASTNodeVectorSwizzler	*CCompilerASTNodeVectorSwizzler::CreateFromCode(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, TMemoryView<const s32> codes)
	{
		if (operand == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeVectorSwizzler>(context, location, operand, codes.Data(), codes.Count());
	}

	// The clone shares the operand node with the original; only the component codes are
	// duplicated.
	CCompilerASTNode	*CCompilerASTNodeVectorSwizzler::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeVectorSwizzler	*clone = CreateNode<CCompilerASTNodeVectorSwizzler>(context, Location(), m_Operand, m_Components, m_Count);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	// Appends one code per character to outCodes without clearing it first, so after a failure the
	// array can still hold the codes that came before the bad character. A null or empty name
	// fails without a message; the other failures report an error here.
	bool	CCompilerASTNodeVectorSwizzler::ParseCode(CCompilerASTContext *context, const SCompilerLocation &location, const char *name, u32 length, s32 baseType, TArray<s32> &outCodes)
	{
		if (name == nullptr || length == 0)
			return false;
		const Compiler::SGlobalFrame	frame = Compiler::CurrentGlobalFrame();
		const s32	*axes = frame.m_Axes;
		const char	*code = name;
		u32			count = length;
		// One leading underscore is skipped and does not count towards the length, so "_01" parses
		// as two constants. An underscore alone has nothing left to parse and is refused.
		if (code[0] == '_')
		{
			if (length == 1)
			{
				context->ErrorCodeAt(229, location, "invalid swizzle: \"%s\"", "_");
				return false;
			}
			++code;
			--count;
		}
		if (count <= 4)
		{
			for (u32 i = 0; i < count; ++i)
			{
				const s32	c = SwizzleCharCode(code[i], axes);
				if (c == 0)
				{
					context->ErrorCodeAt(230, location, "invalid character in swizzle code: '%c'", code[i]);
					return false;
				}
				// A failed append has to stop the parse, otherwise the list would be one component
				// short and the swizzle would get the wrong width.
				if (outCodes.PushBack(c) == kInvalidIndex)
				{
					context->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
					return false;
				}
			}
			return true;
		}
		// The text is too long for a vector, so all that remains is to choose the message. Text
		// made almost wholly of swizzle letters is reported as an oversized swizzle, other text as
		// an unknown member function. The division is an integer one: for 5 characters the limit
		// is 45 / 10 = 4, so "xyzwq" counts as a swizzle and "xyzqq", with 3 letters, does not.
		u32	letters = 0;
		for (u32 i = 0; i < count; ++i)
			letters += SwizzleCharCode(code[i], axes) != 0 ? 1 : 0;
		if (letters >= count * 9 / 10)
			context->ErrorCodeAt(228, location, "swizzle results in an invalid vector with too many dimensions (%d), max is 4: '%.*s'", s32(count), s32(count), code);
		else
			context->ErrorCodeAt(240, location, "native type '%s' has no member function '%.*s'", Compiler::BaseTypeName(baseType), s32(length), name);
		return false;
	}

	// The result has the scalar type of the operand and one component per code, so "xxy" on an
	// int2 gives an int3. The operand must be typed first, because both the range check and the
	// result type come from its base type.
	CCompilerASTNode	*CCompilerASTNodeVectorSwizzler::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*operand = Typed(m_Operand, domains);
		if (operand == nullptr)
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		const s32	base = BaseOf(ctx, operand->Type());
		if (base == BaseType_Quaternion)
		{
			ErrorAt(231, Location(), CString("orientation type does not support per-component access, use extract functions instead"));
			return nullptr;
		}
		const u32	c = Compiler::DimensionOf(base);
		// Finds the highest source component in use. The constants 0 and 1 read nothing from the
		// operand and are left out, so they are valid on a source of any width.
		s32			d = 0;
		for (u32 i = 0; i < m_Count; ++i)
		{
			if (m_Components[i] < Compiler::Swizzle_Zero && m_Components[i] > d)
				d = m_Components[i];
		}
		if (u32(d) > c)
		{
			CString	text = CString::Format("some swizzle operands overflow source dimensions (%d):", s32(c));
			// Lists each offending component once, in xyzw order, however often it is used. For
			// "wzw" on a float2 the codes 3 and 4 are beyond the width, and the text ends in (2):
			// 'z' 'w'.
			for (u32 code = 1; code <= 4; ++code)
			{
				if (code > c)
				{
					bool	used = false;
					for (u32 i = 0; i < m_Count; ++i)
						used |= u32(m_Components[i]) == code;
					if (used)
					{
						const char	piece[5] = { ' ', '\'', Compiler::SwizzleComponentChar(s32(code)), '\'', 0 };
						text.Append(piece, 4);
					}
				}
			}
			ErrorAt(232, Location(), text);
			return nullptr;
		}
		const u32	result = VectorId(ctx, Compiler::ScalarTypeOf(base), m_Count);
		// Both tests are needed: "xy" on a float4 has identity codes but a narrower result, so
		// that node must stay, while "xyzw" on the same operand does nothing and is replaced by
		// the operand itself.
		if (m_Identity != 0 && result == operand->Type())
			return operand;
		SetType(result);
		if (!CheckReadAccessOne(operand, true))
			return nullptr;
		SetFrequency(operand->Frequency());
		return this;
	}

	//----------------------------------------------------------------------------
	// Permute

	CCompilerASTNodeVectorPermute::CCompilerASTNodeVectorPermute(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector, CCompilerASTNode *indices)
	:	TCompilerASTNodeChildren<2>(context, ASTNodeGUID(), location)
	{
		m_Children[0] = vector;
		m_Children[1] = indices;
	}

	CCompilerASTNodeVectorPermute	*CCompilerASTNodeVectorPermute::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector, CCompilerASTNode *indices)
	{
		if (vector == nullptr || indices == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeVectorPermute>(context, location, vector, indices);
	}

	CCompilerASTNode	*CCompilerASTNodeVectorPermute::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeVectorPermute	*clone = Create(context, Location(), m_Children[0], m_Children[1]);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	// Selects components by run-time indices, so a bad index cannot be reported at compile time.
	// Instead the index operand is wrapped in a clamp before it is stored, and the result takes
	// the type of the source vector.
	CCompilerASTNode	*CCompilerASTNodeVectorPermute::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*vector = Typed(m_Children[0], domains);
		if (vector == nullptr)
			return nullptr;
		CCompilerASTNode	*indices = Typed(m_Children[1], domains);
		if (indices == nullptr)
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		const s32	base = BaseOf(ctx, vector->Type());
		if (base == BaseType_Quaternion)
		{
			ErrorAt(231, Location(), CString("'orientation' type does not support per-component access, use extract functions instead"));
			return nullptr;
		}
		const u32	dim = Compiler::DimensionOf(base);
		// A scalar has only one component to pick, so the source itself is the result and the
		// typed indices are dropped.
		if (dim == 1)
			return vector;
		const u32	intType = VectorId(ctx, BaseType_Int, dim);
		// Only the scalar type decides whether to convert. The conversion works through the view
		// on the child slot, so the slot has to be read again afterwards to get the converted
		// node.
		if (Compiler::ScalarTypeOf(BaseOf(ctx, indices->Type())) != BaseType_Int)
		{
			if (!ConvertArguments(TMemoryView<CCompilerASTNode*>(&m_Children[1], 1), nullptr, intType, domains))
				return nullptr;
			indices = m_Children[1]->Current();
		}
		// The bounds are 0 and dim - 1 in each lane. For a float3 the upper bound is 2, so an
		// index of 7 reads z and an index of -1 reads x.
		const s32	zeros[4] = {};
		const s32	last = s32(dim) - 1;
		const s32	highs[4] = { last, last, last, last };
		CCompilerASTNode	*lo = CCompilerASTNodeConstant<s32>::Create(ctx, Location(), intType, dim, zeros);
		CCompilerASTNode	*hi = CCompilerASTNodeConstant<s32>::Create(ctx, Location(), intType, dim, highs);
		CCompilerASTNode	*clamp = CCompilerASTNodeMathFunction3::Create(ctx, Location(), Compiler::IR::SOp_MathFunc3::Clamp, indices, lo, hi, indices->Type());
		CCompilerASTNode	*typed = clamp != nullptr ? clamp->DoPropagateTypes(domains) : nullptr;
		if (typed == nullptr)
			return nullptr;
		// From here on the child is the clamped expression, so later users of this node see
		// indices that are already bounded.
		m_Children[1] = typed;
		SetType(vector->Type());
		if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Children, 2), true))
			return nullptr;
		SetFrequency(MaxFrequency(vector->Frequency(), typed->Frequency()));
		return this;
	}

	//----------------------------------------------------------------------------
	// Get dimension

	CCompilerASTNodeVectorGetDim::CCompilerASTNodeVectorGetDim(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand)
	:	TCompilerASTNodeChildren<1>(context, ASTNodeGUID(), location)
	{
		m_Children[0] = operand;
	}

	CCompilerASTNodeVectorGetDim	*CCompilerASTNodeVectorGetDim::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand)
	{
		if (operand == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeVectorGetDim>(context, location, operand);
	}

	CCompilerASTNode	*CCompilerASTNodeVectorGetDim::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeVectorGetDim	*clone = Create(context, Location(), m_Children[0]);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	// The operand is typed only to learn its width; the node then replaces itself with an int
	// constant, so a float3 gives 3 and a scalar gives 1. The operand is not part of the result.
	CCompilerASTNode	*CCompilerASTNodeVectorGetDim::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*operand = Typed(m_Children[0], domains);
		if (operand == nullptr)
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		const s32	dim = s32(Compiler::DimensionOf(BaseOf(ctx, operand->Type())));
		CCompilerASTNode	*constant = CCompilerASTNodeConstant<s32>::Create(ctx, Location(), ctx->ScriptTypeOf(BaseType_Int), 1, &dim);
		return constant != nullptr ? constant->DoPropagateTypes(domains) : nullptr;
	}

	//----------------------------------------------------------------------------
	// Set dimension

	CCompilerASTNodeVectorSetDim::CCompilerASTNodeVectorSetDim(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector, CCompilerASTNode *dimension, CCompilerASTNode *fill)
	:	TCompilerASTNodeChildren<3>(context, ASTNodeGUID(), location)
	{
		m_Children[0] = vector;
		m_Children[1] = dimension;
		m_Children[2] = fill;
	}

	CCompilerASTNodeVectorSetDim	*CCompilerASTNodeVectorSetDim::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *vector,
																		  CCompilerASTNode *dimension, CCompilerASTNode *fill)
	{
		if (vector == nullptr || dimension == nullptr || fill == nullptr)
			return nullptr;
		return CreateNode<CCompilerASTNodeVectorSetDim>(context, location, vector, dimension, fill);
	}

	CCompilerASTNode	*CCompilerASTNodeVectorSetDim::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeVectorSetDim	*clone = Create(context, Location(), m_Children[0], m_Children[1], m_Children[2]);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	// Finds the compile-time value of the dimension by following local variables back to their
	// initializers. With n built from 3 and m built from n, a dimension of m leads to n and then
	// to the constant 3. It returns false, leaving outValue unwritten, once a step is neither an
	// int constant nor a view of a local with a matching construction.
	bool	CCompilerASTNodeVectorSetDim::_ResolveDimension(SCompilerASTSymbolDomains &domains, s32 &outValue) const
	{
		const u32				intType = Context()->ScriptTypeOf(BaseType_Int);
		const CCompilerASTNode	*node = m_Children[1]->Current();
		// Each step moves to an earlier statement of a scope, so the walk ends;
		// the bound only guards against a malformed tree.
		for (u32 steps = 0; node != nullptr && steps < 1024; ++steps)
		{
			if (node->IsConstant() && node->Type() == intType)
			{
				const CCompilerASTNodeConstantBase	*constant = static_cast<const CCompilerASTNodeConstantBase*>(node);
				__builtin_memcpy(&outValue, constant->RawLanes(), sizeof(s32));
				return true;
			}
			const CCompilerASTNodeDataView	*view = AsDataView(node);
			if (view == nullptr)
				return false;
			const CCompilerASTNodeScope	*scope = nullptr;
			// Scopes are searched from the innermost outwards, so a local that shadows an outer
			// one of the same name wins.
			for (u32 i = domains.m_ScopeDepth; i-- > 0 && scope == nullptr; )
			{
				const CCompilerASTNodeScope	*s = static_cast<const CCompilerASTNodeScope*>(domains.m_ScopeStack[i]);
				if (s->FindLocal(view->Name()) != nullptr)
					scope = s;
			}
			if (scope == nullptr)
				return false;
			const CCompilerASTNode	*next = nullptr;
			// Statements are scanned backwards, so the latest matching construction supplies the
			// value. The last statement of the scope is skipped: with 3 statements the scan visits
			// index 1 and then 0.
			for (u32 i = scope->StatementCount() >= 1 ? scope->StatementCount() - 1 : 0; i-- > 0 && next == nullptr; )
			{
				const CCompilerASTNode	*st = scope->Statement(i) != nullptr ? scope->Statement(i)->Current() : nullptr;
				if (st == nullptr || st->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
					continue;
				const CCompilerASTNodeLocalConstruction	*ctor = static_cast<const CCompilerASTNodeLocalConstruction*>(st);
				const CCompilerASTNodeDataView			*target = AsDataView(ctor->Target() != nullptr ? ctor->Target()->Current() : nullptr);
				if (target != nullptr && target->Name() == view->Name() && ctor->ArgumentCount() != 0)
					next = ctor->Argument(0)->Current();
			}
			// Stays null when no construction with an argument was found, which ends the loop and
			// makes the lookup fail.
			node = next;
		}
		return false;
	}

	// Produces a vector with the requested number of components: a smaller count truncates, an
	// equal one returns the source, and a larger one appends components from the fill value. The
	// node itself is never the result, because each path returns the source or a newly built node.
	CCompilerASTNode	*CCompilerASTNodeVectorSetDim::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		for (u32 i = 0; i < 3; ++i)
		{
			if (Typed(m_Children[i], domains) == nullptr)
				return nullptr;
		}
		CCompilerASTContext	*ctx = Context();
		CCompilerASTNode	*vector = m_Children[0];
		const s32	vbase = BaseOf(ctx, vector->Type());
		const s32	fbase = BaseOf(ctx, m_Children[2]->Type());
		const s32	vs = Compiler::ScalarTypeOf(vbase);
		const s32	fs = Compiler::ScalarTypeOf(fbase);
		const auto	supported = [](s32 base, s32 scalar) {
			return base > BaseType_Void && base != BaseType_Quaternion && (scalar == BaseType_Bool || scalar == BaseType_Int || scalar == BaseType_Float);
		};
		if (!supported(vbase, vs))
		{
			Error(224, "unsupported type: %s", TypeName(ctx, vector->Type()));
			return nullptr;
		}
		if (!supported(fbase, fs))
		{
			Error(224, "unsupported type: %s", TypeName(ctx, m_Children[2]->Type()));
			return nullptr;
		}
		if (BaseOf(ctx, m_Children[1]->Type()) != BaseType_Int)
		{
			Error(259, "'setdim' expects an immediate 'int' constant for the dimension");
			return nullptr;
		}
		// The fill takes the scalar type of the vector but keeps its own width, since the code
		// below still needs to know how many components it offers. An int2 fill for a float3
		// becomes a float2.
		if (fs != vs)
		{
			if (!ConvertArguments(TMemoryView<CCompilerASTNode*>(&m_Children[2], 1), nullptr, VectorId(ctx, vs, Compiler::DimensionOf(fbase)), domains))
				return nullptr;
		}
		if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Children, 3), true))
			return nullptr;
		s32	g = 0;
		if (!_ResolveDimension(domains, g))
		{
			Error(259, "'setdim' expects an immediate 'int' constant for the dimension");
			return nullptr;
		}
		// A 0D vector is no value: refused like any other count out of range.
		if (u32(g) > 4 || g == 0)
		{
			// Negative counts end up here too, because the unsigned cast turns -1 into 4294967295;
			// the message still prints the signed value.
			Error(216, "cannot construct %dD vector", g);
			return nullptr;
		}
		const u32	G = u32(g);
		const u32	H = Compiler::DimensionOf(vbase);
		if (G == H)
			return vector;
		if (G < H)
		{
			// Only the first G codes are passed on, so reducing a float4 to 2 is the same as the
			// swizzle "xy". The codes are an identity, but the narrower result type keeps the
			// swizzle from collapsing into its operand.
			const s32	codes[4] = { 1, 2, 3, 4 };
			CCompilerASTNode	*swz = CCompilerASTNodeVectorSwizzler::CreateFromCode(ctx, Location(), vector, TMemoryView<const s32>(codes, G));
			return swz != nullptr ? swz->DoPropagateTypes(domains) : nullptr;
		}
		CCompilerASTNode	*fill = m_Children[2]->Current();
		const u32			N = Compiler::DimensionOf(BaseOf(ctx, fill->Type()));
		CCompilerASTNode	*parts[4] = {};
		for (u32 i = 0; i < H; ++i)
		{
			parts[i] = CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx, Location(), vector, s32(i + 1), 1);
			if (parts[i] == nullptr)
				return nullptr;
		}
		// A scalar fill is used for each added slot. A wider fill is read by slot position:
		// growing a float2 to 4 with a float3 fill takes the fill's z for slot 2, and slot 3,
		// beyond the fill, repeats that part.
		for (u32 i = H; i < G; ++i)
		{
			if (N == 1)
				parts[i] = fill;
			else if (i < N)
				parts[i] = CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx, Location(), fill, s32(i + 1), 1);
			else
				parts[i] = parts[N - 1];
			if (parts[i] == nullptr)
				return nullptr;
		}
		// The construction takes exactly G scalar parts, and its type combines the vector's scalar
		// type with the new width.
		CCompilerASTNode	*ctor = CCompilerASTNodeLocalConstruction::Create(ctx, Location(), nullptr, TMemoryView<CCompilerASTNode* const>(parts, G), VectorId(ctx, vs, G), 0);
		return ctor != nullptr ? ctor->DoPropagateTypes(domains) : nullptr;
	}
}
