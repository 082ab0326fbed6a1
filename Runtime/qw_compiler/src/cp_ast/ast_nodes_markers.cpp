/*
 * Defines syntax-tree nodes that carry a type alone, choose between two branches, or wrap one
 * operand. The wrapping nodes share one path: creation refuses a null operand, and PropagateTypes
 * types the operand through _TypeOperand, settles the node's own type and frequency, and returns
 * the node itself. The version node works differently: it types both branches but returns the kept
 * one, so the node drops out of the typed tree. A null result from PropagateTypes means failure,
 * which is why a version node without a branch to keep returns a void node instead.
 */
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"

#include "kr_text_match.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	using namespace Compiler;

	//----------------------------------------------------------------------------
	// Default value of a type

	CCompilerASTNodeConstantNone::CCompilerASTNodeConstantNone(CCompilerASTContext *context, const SCompilerLocation &location, u32 type)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	{
		// Type and frequency are both settled here, as there is no operand to derive them from.
		SetType(type);
		SetFrequency(Frequency_Constant);
	}

	CCompilerASTNodeConstantNone	*CCompilerASTNodeConstantNone::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 type)
	{
		return CreateNode<CCompilerASTNodeConstantNone>(context, location, type);
	}

	CCompilerASTNode	*CCompilerASTNodeConstantNone::Clone(CCompilerASTContext *context) const
	{
		// The constructor sets the constant frequency again, so location and type are all that is
		// passed on.
		return Create(context, Location(), Type());
	}

	//----------------------------------------------------------------------------
	// Version selection

	CCompilerASTNodeVersion::CCompilerASTNodeVersion(CCompilerASTContext *context, const SCompilerLocation &location)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	{
	}

	CCompilerASTNodeVersion	*CCompilerASTNodeVersion::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *selected,
															 CCompilerASTNode *otherwise, TMemoryView<const CString> patterns)
	{
		// The selected branch is required because PropagateTypes reads its frequency without a
		// null test. The other branch may be null.
		if (selected == nullptr)
			return nullptr;
		// The patterns are copied before the node is created, so a failed copy returns without
		// leaving a node that has no patterns.
		TArray<CString>	copy;
		if (!copy.Copy(patterns))
			return nullptr;
		CCompilerASTNodeVersion	*node = CreateNode<CCompilerASTNodeVersion>(context, location);
		if (node == nullptr)
			return nullptr;
		node->m_Selected = selected;
		node->m_Otherwise = otherwise;
		node->m_Patterns = std::move(copy);
		return node;
	}

	CCompilerASTNode	*CCompilerASTNodeVersion::Clone(CCompilerASTContext *context) const
	{
		// The clone is given the same two branch nodes, while Create makes a fresh copy of the
		// pattern list.
		CCompilerASTNodeVersion	*clone = Create(context, Location(), m_Selected, m_Otherwise, m_Patterns.View());
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	// Patterns are tried in order and the first one that decides ends the search. The list "none",
	// "all" gives false and "all", "none" gives true, while a tag that matches an earlier pattern
	// wins before a later "none" is seen. An empty list gives false.
	bool	CCompilerASTNodeVersion::PatternsMatch(TMemoryView<const CString> patterns, TMemoryView<const CString> tags)
	{
		for (const CString &p : patterns)
		{
			if (p.Equals("none", true) || p == "0")
				return false;
			if (p.Equals("all", true) || p == "1")
				return true;
			// A pattern without '*' or '?' has to equal the whole tag; the text matcher runs for
			// wildcard patterns alone.
			const bool	wildcard = Strings::FindChar(p, '*') != kInvalidIndex || Strings::FindChar(p, '?') != kInvalidIndex;
			for (const CString &tag : tags)
			{
				if (wildcard ? Strings::MatchText(tag.View(), p.View(), false) : tag == p)
					return true;
			}
		}
		return false;
	}

	CCompilerASTNode	*CCompilerASTNodeVersion::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		const CCompilerASTContext	*ctx = Context();
		// Without a context the tag list is empty, so a match can then come from "all" or "1"
		// alone.
		const bool	matched = PatternsMatch(m_Patterns.View(), ctx != nullptr ? ctx->VersionTags() : TMemoryView<const CString>());
		// Both branches are typed, so that an error in either fails the build
		// whatever version is built. The branch that goes must leave no trace
		// in the scopes around the node, though: an assignment there rebinds
		// the assigned local in the scope that declares it, and every read
		// after the node would see that binding, which nothing assigns once
		// the branch is dropped (an output written in an unselected block
		// read as zero). So the dropped branch is typed first, between a
		// save and a restore of the open scopes' bindings, and the kept one
		// after it, from the same bindings as if it stood alone.
		const u32	kept = matched ? 0 : 1;
		// Child 0 is the selected branch and child 1 the other, so a match keeps 0 and drops 1,
		// and no match keeps 1 and drops 0.
		const u32	dropped = 1 - kept;
		if (Child(dropped) != nullptr)
		{
			// The restore is tried even when typing the branch failed, so the scopes are put back
			// on that path too. The memory error covers a failed save or restore; a branch that
			// fails to type adds no message here.
			CCompilerScopeBindings	bindings;
			const bool			saved = bindings.Save(domains);
			CCompilerASTNode	*typed = saved ? TypedChild(dropped, domains) : nullptr;
			const bool			restored = saved && bindings.Restore();
			if (!restored && Context() != nullptr)
				Context()->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			if (!restored || typed == nullptr)
				return nullptr;
		}
		// This stays null on success in one case: nothing matched and there is no other branch.
		CCompilerASTNode	*result = nullptr;
		if (Child(kept) != nullptr)
		{
			result = TypedChild(kept, domains);
			if (result == nullptr)
				return nullptr;
		}
		// The frequency is the higher of the two branches, the dropped one included. A missing
		// second branch counts as 0 and so cannot raise it.
		const CCompilerASTNode	*selected = Child(0), *otherwise = Child(1);
		const u32	fs = selected->Frequency(), fo = otherwise != nullptr ? otherwise->Frequency() : 0;
		SetFrequency(fs > fo ? fs : fo);
		if (result != nullptr)
			return result;
		// Callers read null as failure, so a node with nothing to keep yields a typed void node.
		CCompilerASTNode	*none = CCompilerASTNodeVoid::Create(Context(), Location());
		if (none != nullptr)
			none = none->EnsureTyped(domains);
		return none;
	}

	//----------------------------------------------------------------------------
	// Markers

	u32		CCompilerASTNodeMarker::_ScriptTypeOf(s32 baseType) const
	{
		// Callers test the returned id as a signed number and treat a negative one as no type.
		return Context() != nullptr ? Context()->ScriptTypeOf(baseType) : kInvalidTypeId;
	}

	s32		CCompilerASTNodeMarker::_ValueTypeOf(u32 typeId) const
	{
		// Without a context the answer is the class type, which the integrate node refuses as
		// unsupported.
		return Context() != nullptr ? Context()->ValueTypeOf(typeId) : s32(BaseType_Class);
	}

	void	CCompilerASTNodeMarker::_ReportUnsupported(u32 typeId)
	{
		const CCompilerASTContext	*ctx = Context();
		// The name feeds a "%s" format, so an empty string is used when there is no type library
		// to ask.
		const char	*name = ctx != nullptr && ctx->TypeLibrary() != nullptr ? ctx->TypeLibrary()->TypeName(typeId).Str() : "";
		Error(224, "unsupported type: %s", name);
	}

	CCompilerASTNodeStaticTest	*CCompilerASTNodeStaticTest::CreateMode0(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 selector, u32 firstValue)
	{
		// The caller gives the first value and the second is fixed at 5. CreateMode1 does the
		// reverse, with the first fixed at 3.
		return operand != nullptr ? CreateNode<CCompilerASTNodeStaticTest>(context, location, operand, 0u, firstValue, 5u, selector) : nullptr;
	}

	CCompilerASTNodeStaticTest	*CCompilerASTNodeStaticTest::CreateMode1(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 selector, u32 secondValue)
	{
		return operand != nullptr ? CreateNode<CCompilerASTNodeStaticTest>(context, location, operand, 1u, 3u, secondValue, selector) : nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodeStaticTest::Clone(CCompilerASTContext *context) const
	{
		// The two factories produce modes 0 and 1; a node in another mode is not cloned and gives
		// null.
		return Mode() <= 1 ? _CloneAs<CCompilerASTNodeStaticTest>(context) : nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodeStaticTest::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		// The operand is typed so that its errors surface, but its type and frequency have no
		// effect on the result, which is a constant bool.
		if (_TypeOperand(domains) == nullptr)
			return nullptr;
		const u32	type = _ScriptTypeOf(BaseType_Bool);
		if (s32(type) < 0)
			return nullptr;
		SetType(type);
		SetFrequency(Frequency_Constant);
		return this;
	}

	namespace
	{
		// Discretization points, duplicates at spawn and optimisation barriers:
		// the operand's type and frequency; void or invalid fails silently.
		CCompilerASTNode	*PassThrough(CCompilerASTNode &self, CCompilerASTNode *operand)
		{
			// A null operand here means that _TypeOperand failed in the calling node.
			if (operand == nullptr || s32(operand->Type()) < 0 || operand->Type() == kVoidTypeId)
				return nullptr;
			self.SetType(operand->Type());
			self.SetFrequency(operand->Frequency());
			return &self;
		}
	}

// Writes out the three methods of a marker that has one operand and no further data. A marker with
// extra constructor arguments, such as a kind, or with its own typing rule needs its methods
// written by hand, as the nodes below do.
#define QW_PASS_THROUGH_MARKER(Name)																					\
	Name	*Name::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand)	\
	{																													\
		return operand != nullptr ? CreateNode<Name>(context, location, operand) : nullptr;								\
	}																													\
	CCompilerASTNode	*Name::Clone(CCompilerASTContext *context) const { return _CloneAs<Name>(context); }			\
	CCompilerASTNode	*Name::PropagateTypes(SCompilerASTSymbolDomains &domains) { return PassThrough(*this, _TypeOperand(domains)); }

	QW_PASS_THROUGH_MARKER(CCompilerASTNodeDiscretizationPoint)
	QW_PASS_THROUGH_MARKER(CCompilerASTNodeDuplicateAtSpawn)
	QW_PASS_THROUGH_MARKER(CCompilerASTNodeDisableOptimizations)
#undef QW_PASS_THROUGH_MARKER

	CCompilerASTNodePartialDerivative	*CCompilerASTNodePartialDerivative::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, u32 variant, CCompilerASTNode *operand)
	{
		return operand != nullptr ? CreateNode<CCompilerASTNodePartialDerivative>(context, location, operand, kind, variant) : nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodePartialDerivative::Clone(CCompilerASTContext *context) const
	{
		return _CloneAs<CCompilerASTNodePartialDerivative>(context);
	}

	CCompilerASTNode	*CCompilerASTNodePartialDerivative::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*operand = _TypeOperand(domains);
		if (operand == nullptr)
			return nullptr;
		// Unlike the pass-through markers, an operand that is no value is reported by name. A
		// float3 operand gives a float3 result at the operand's frequency.
		if (!IsValueTypeId(operand->Type()))
		{
			_ReportUnsupported(operand->Type());
			return nullptr;
		}
		SetType(operand->Type());
		SetFrequency(operand->Frequency());
		return this;
	}

	CCompilerASTNodeIntegrate	*CCompilerASTNodeIntegrate::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 kind, CCompilerASTNode *operand)
	{
		return operand != nullptr ? CreateNode<CCompilerASTNodeIntegrate>(context, location, operand, kind) : nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodeIntegrate::Clone(CCompilerASTContext *context) const
	{
		return _CloneAs<CCompilerASTNodeIntegrate>(context);
	}

	CCompilerASTNode	*CCompilerASTNodeIntegrate::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTNode	*operand = _TypeOperand(domains);
		if (operand == nullptr)
			return nullptr;
		// The base type is needed twice: to refuse class types here, and to choose the float type
		// below.
		const s32	base = _ValueTypeOf(operand->Type());
		if (!IsValueTypeId(operand->Type()) || base == BaseType_Class)
		{
			_ReportUnsupported(operand->Type());
			return nullptr;
		}
		u32	type = operand->Type();
		// Integrating works in floats, so an int3 operand gives a float3 result: the dimension is
		// kept and the scalar is replaced. The error names the operand's own type when the script
		// has no such float type.
		if (!IsFloatType(base))
		{
			type = _ScriptTypeOf(VectorTypeOf(BaseType_Float, DimensionOf(base)).m_TypeID);
			if (s32(type) < 0)
			{
				_ReportUnsupported(operand->Type());
				return nullptr;
			}
		}
		SetType(type);
		// The result is per particle even when the operand is constant, unlike the derivative,
		// which keeps its operand's frequency.
		SetFrequency(Frequency_PerParticle);
		return this;
	}

	CCompilerASTNodeCompilerIntrospection	*CCompilerASTNodeCompilerIntrospection::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *operand, u32 code)
	{
		return operand != nullptr ? CreateNode<CCompilerASTNodeCompilerIntrospection>(context, location, operand, code) : nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodeCompilerIntrospection::Clone(CCompilerASTContext *context) const
	{
		return _CloneAs<CCompilerASTNodeCompilerIntrospection>(context);
	}

	CCompilerASTNode	*CCompilerASTNodeCompilerIntrospection::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		// Typing the operand matters for its errors alone. The result is a per-frame int whatever
		// the operand's type.
		if (_TypeOperand(domains) == nullptr)
			return nullptr;
		const u32	type = _ScriptTypeOf(BaseType_Int);
		if (s32(type) < 0 || type == kVoidTypeId)
			return nullptr;
		SetType(type);
		SetFrequency(Frequency_PerFrame);
		return this;
	}
}
