/*
 * Handles both assignments to a target and constructions of a value from arguments, since one node
 * stands for either. PropagateTypes types the target or type node, then the arguments, and from
 * them settles the node's type and frequency. Native types go on to _TypeNative, which converts
 * the arguments to the right scalar type and checks their dimensions; class types are held to a
 * one-argument rule. Without a target, typing may return another node in place of this one, so
 * callers must use the returned pointer.
 */
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_calls.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	// The type given here is provisional when there is a target or a type node: PropagateTypes
	// replaces it with the type of that child.
	CCompilerASTNodeLocalConstruction::CCompilerASTNodeLocalConstruction(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *target,
																		 CCompilerASTNode *typeNode, u32 typeId, u32 explicitDimension)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Target(target)
	,	m_TypeNode(typeNode)
	,	m_ExplicitDimension(explicitDimension)
	{
		SetType(typeId);
	}

	// Copies the pointers only, so the argument nodes stay shared with whoever passed them.
	bool	CCompilerASTNodeLocalConstruction::_SetArguments(TMemoryView<CCompilerASTNode* const> arguments)
	{
		if (!m_Args.Resize(arguments.Count()))
		{
			Context()->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return false;
		}
		for (u32 i = 0; i < arguments.Count(); ++i)
			m_Args[i] = arguments[i];
		return true;
	}

	CCompilerASTNodeLocalConstruction	*CCompilerASTNodeLocalConstruction::Create(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *target,
																			   TMemoryView<CCompilerASTNode* const> arguments, u32 typeId, u32 explicitDimension)
	{
		// A node needs a target or a real type to know what it makes, and vectors stop at 4 lanes.
		if ((target == nullptr && typeId == Compiler::kVoidTypeId) || explicitDimension > 4)
		{
			if (context != nullptr)
				context->ErrorCodeAt(46, location, "%s", "invalid parameters");
			return nullptr;
		}
		CCompilerASTNodeLocalConstruction	*node = CreateNode<CCompilerASTNodeLocalConstruction>(context, location, target, nullptr, typeId, explicitDimension);
		return node != nullptr && node->_SetArguments(arguments) ? node : nullptr;
	}

	CCompilerASTNodeLocalConstruction	*CCompilerASTNodeLocalConstruction::CreateWithTypeNode(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *target,
																					   TMemoryView<CCompilerASTNode* const> arguments, CCompilerASTNode *typeNode)
	{
		if (target == nullptr && typeNode == nullptr)
			return nullptr;
		// The void type is a placeholder until PropagateTypes reads the real one from the target
		// or the type node.
		CCompilerASTNodeLocalConstruction	*node = CreateNode<CCompilerASTNodeLocalConstruction>(context, location, target, typeNode, Compiler::kVoidTypeId, 0u);
		return node != nullptr && node->_SetArguments(arguments) ? node : nullptr;
	}

	CCompilerASTNode	*CCompilerASTNodeLocalConstruction::Clone(CCompilerASTContext *context) const
	{
		const TMemoryView<CCompilerASTNode* const>	args(m_Args.Data(), m_Args.Count());
		CCompilerASTNodeLocalConstruction	*clone = m_TypeNode != nullptr ? CreateWithTypeNode(context, Location(), m_Target, args, m_TypeNode)
																		   : Create(context, Location(), m_Target, args, Type(), 0);
		if (clone != nullptr)
		{
			// Neither factory takes the flags or the declaration word, so they are copied by hand;
			// a new field of that kind must be added here too.
			clone->m_Flags = m_Flags;
			clone->m_DeclWord = m_DeclWord;
			_CopyBaseInto(*clone);
		}
		return clone;
	}

	// The flag alone is not enough: the arguments and the target must be free of side effects as
	// well. They are asked through Current().
	bool	CCompilerASTNodeLocalConstruction::IsSideEffectFree() const
	{
		if ((m_Flags & Flag_SideEffectFree) == 0)
			return false;
		for (u32 i = 0; i < m_Args.Count(); ++i)
		{
			if (!m_Args[i]->Current()->IsSideEffectFree())
				return false;
		}
		return m_Target == nullptr || m_Target->Current()->IsSideEffectFree();
	}

	void	CCompilerASTNodeLocalConstruction::VisitChildren(FVisit pre, FVisit post, void *user)
	{
		// Visits the arguments, then the type node, then the target, the same order as Child; an
		// absent type node or target is skipped.
		const u32	n = m_Args.Count();
		for (u32 i = 0; i < n + 2; ++i)
		{
			CCompilerASTNode	*child = i < n ? m_Args[i] : (i == n ? m_TypeNode : m_Target);
			if (child != nullptr)
				child->Visit(pre, post, user);
		}
	}

	// With 2 arguments, 0 and 1 are the arguments, 2 is the type node and 3 is the target. A
	// higher index also gives the target, and the result may be null.
	CCompilerASTNode	*CCompilerASTNodeLocalConstruction::Child(u32 index) const
	{
		const u32	n = m_Args.Count();
		return index < n ? m_Args[index] : (index == n ? m_TypeNode : m_Target);
	}

	// Must keep the numbering of Child, or replacing a child by its index would overwrite a
	// different one.
	void	CCompilerASTNodeLocalConstruction::SetChild(u32 index, CCompilerASTNode *child)
	{
		const u32	n = m_Args.Count();
		if (index < n)
			m_Args[index] = child;
		else if (index == n)
			m_TypeNode = child;
		else
			m_Target = child;
	}

	// Failures in the target and the arguments are collected in ok, so that one pass can report
	// several errors. The order matters: the target sets the type, the arguments raise the
	// frequency, and the write checks need both.
	CCompilerASTNode	*CCompilerASTNodeLocalConstruction::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTContext	*ctx = Context();
		bool				ok = true;
		u32					f = Frequency();

		// 1. Target or type. An assignment to a declared local gives it a fresh
		// binding, so earlier reads keep the value they saw.
		if (m_Target != nullptr)
		{
			CCompilerASTNode	*target = m_Target->Current();
			const CCompilerASTNodeDataView	*view = AsDataView(target);
			// Only a declared local inside an open scope is rebound; other targets, such as
			// externals, keep their node.
			if (view != nullptr && view->Kind() == CCompilerASTNodeDataView::Kind_Local && domains.m_ScopeDepth != 0 &&
				static_cast<const CCompilerASTNodeDataViewLocal*>(view)->IsDeclared())
			{
				const CCompilerASTNodeDataViewLocal	*local = static_cast<const CCompilerASTNodeDataViewLocal*>(view);
				// Searches from the innermost scope outwards and stops at the first one that knows
				// the name, so a shadowed outer local is left alone.
				for (u32 i = domains.m_ScopeDepth; i-- > 0; )
				{
					CCompilerASTNodeScope	*scope = static_cast<CCompilerASTNodeScope*>(domains.m_ScopeStack[i]);
					if (scope->FindLocal(local->Name()) == nullptr)
						continue;
					CCompilerASTNodeDataViewLocal	*fresh = CCompilerASTNodeDataViewLocal::Create(ctx, local->Location(), local->Name(), local->TypeNode());
					if (fresh == nullptr)
						return nullptr;
					fresh->SetInitialized();
					// The new binding takes over only if the old one could be renamed, which frees
					// the name for DeclareLocal; otherwise the assignment keeps its old target.
					if (scope->RenameLocal(local))
					{
						m_Target = fresh;
						scope->DeclareLocal(fresh);
					}
					break;
				}
			}
			// Comes after the rebinding, so the type and frequency are read from the new local
			// when there is one.
			CCompilerASTNode	*typed = Typed(m_Target, domains);
			if (typed == nullptr)
				ok = false;
			else
			{
				SetType(typed->Type());
				f = MaxFrequency(f, typed->Frequency());
			}
		}
		else if (m_TypeNode != nullptr)
		{
			CCompilerASTNode	*typed = Typed(m_TypeNode, domains);
			if (typed == nullptr)
				ok = false;
			else
				SetType(typed->Type());
		}

		// 2. Arguments.
		for (u32 i = 0; i < m_Args.Count(); ++i)
		{
			CCompilerASTNode	*arg = Typed(m_Args[i], domains);
			// Goes on after a failed argument so that the remaining ones are still typed and can
			// report their own errors.
			if (arg == nullptr)
				ok = false;
			else
				f = MaxFrequency(f, arg->Frequency());
		}
		SetFrequency(f);

		// 3. Read access.
		if (ok && !CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Args.Data(), m_Args.Count()), true))
			ok = false;

		// 4. Frequency of the write.
		if (ok && m_Target != nullptr)
		{
			// Fetched again, because the rebinding and the typing above may have changed the
			// target.
			CCompilerASTNode	*target = m_Target->Current();
			const CCompilerASTNodeDataView	*view = AsDataView(target);
			// A view without a name has nowhere to write to, so the target is dropped and the node
			// goes on as a plain construction.
			if (view != nullptr && view->Name().Empty())
				m_Target = nullptr;
			else if (view != nullptr && view->Kind() == CCompilerASTNodeDataView::Kind_External)
			{
				// An external has a fixed frequency, so a value that varies more often cannot be
				// stored in it. Writing a per-particle value to a per-frame external gives error
				// 210.
				if (target->Frequency() < f)
				{
					Error(210, "invalid: writing to lower-order meta-type");
					return nullptr;
				}
			}
			else
			{
				// A negative type means that the target's type is not known yet. It is then taken
				// from the first argument and written to both this node and the target.
				if (s32(Type()) < 0 && m_Args.Count() != 0)
				{
					const u32	argType = m_Args[0]->Current()->Type();
					SetType(argType);
					target->SetType(argType);
					if (IsVoidOrInvalid(argType))
					{
						if (target->Frequency() < f)
							target->SetFrequency(f);
						return nullptr;
					}
				}
				// Unlike an external, any other target adapts: a constant local that is assigned a
				// per-particle value becomes per-particle itself.
				if (target->Frequency() < f)
					target->SetFrequency(f);
			}
		}
		if (!ok)
			return nullptr;

		// 6. Type rules.
		const u32	w = Type();
		if (s32(w) < 0)
		{
			// Reported only if nothing else has been, since a bad type here is often the result of
			// an earlier error.
			if (!ctx->HasErrors())
				Error(11, "invalid type in ctor/assign node (bad type propagation)");
			return nullptr;
		}
		// An automatically sized vector takes its size from the arguments only
		// as an expression: with a target it is held to the rule of class
		// types below (one argument into a local, nothing else).
		if (w == Compiler::kAutoTypeId && m_Target == nullptr)
		{
			if (m_Args.Count() == 0)
			{
				if (m_ExplicitDimension != 0)
					Error(219, "cannot construct a %dD vector from %d dimensions", s32(m_ExplicitDimension), 0);
				else
					Error(216, "cannot construct %dD vector", 0);
				return nullptr;
			}
			// Adds up the lanes and keeps the highest scalar type id among the arguments. A 2-lane
			// vector and a scalar give a sum of 3.
			u32	sum = 0;
			s32	scalar = BaseType_Void;
			for (u32 i = 0; i < m_Args.Count(); ++i)
			{
				const u32	t = m_Args[i]->Current()->Type();
				// A non-native argument ends the count. If lanes were counted before it,
				// _TypeNative reports the argument; if it comes first, the sum stays 0 and error
				// 216 follows.
				if (!IsNative(t))
					break;
				const s32	base = BaseOf(ctx, t);
				sum += Compiler::DimensionOf(base);
				const s32	s = Compiler::ScalarTypeOf(base);
				scalar = s > scalar ? s : scalar;
			}
			// An explicit dimension of 0 means that none was asked for; any other value must equal
			// the sum exactly, so 4 asked and 3 given is error 219.
			if (m_ExplicitDimension != 0 && m_ExplicitDimension != sum)
			{
				Error(219, "cannot construct a %dD vector from %d dimensions", s32(m_ExplicitDimension), s32(sum));
				return nullptr;
			}
			if (sum == 0 || sum > 4)
			{
				Error(216, "cannot construct %dD vector", s32(sum));
				return nullptr;
			}
			// Must be set before the call, as _TypeNative reads the wanted type from the node.
			SetType(VectorId(ctx, scalar, sum));
			return _TypeNative(domains);
		}
		if (IsNative(w))
			return _TypeNative(domains);
		const bool	localTarget = m_Target != nullptr && AsDataView(m_Target->Current()) != nullptr &&
								  AsDataView(m_Target->Current())->Kind() == CCompilerASTNodeDataView::Kind_Local;
		// The constructions that argument conversion builds through a class's
		// one-parameter constructor are supported too.
		if (m_Args.Count() != 1 || (!localTarget && !_HasConstructorFor(m_Args[0]->Current()->Type())))
			Error(221, "unsupported complex construction of non-native type");
		return this;
	}

	// Wants a constructor with exactly one parameter whose type id equals the argument's; no
	// conversion is tried, and constructors with further defaulted parameters do not count.
	bool	CCompilerASTNodeLocalConstruction::_HasConstructorFor(u32 argumentType) const
	{
		const CCompilerTypeLibrary	*lib = Context()->TypeLibrary().Get();
		CCompilerTypeClass			*cls = lib != nullptr ? lib->TypeClass(Type()) : nullptr;
		if (cls == nullptr)
			return false;
		const CCompilerOverloadList	&ctors = cls->Constructors();
		for (u32 i = 0; i < ctors.Count(); ++i)
		{
			if (ctors[i].m_Params.Count() == 1 && u32(ctors[i].m_Params[0].m_Type) == argumentType)
				return true;
		}
		return false;
	}

	// Brings each argument to the scalar type of the result, then compares the total of their
	// lanes with the wanted dimension. The result is this node, the lone argument itself when
	// there is nothing to construct or write, or a swizzle that widens a scalar.
	CCompilerASTNode	*CCompilerASTNodeLocalConstruction::_TypeNative(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTContext	*ctx = Context();
		const u32	w = Type();
		if (w == Compiler::kVoidTypeId)
		{
			if (m_Args.Count() == 0)
				Error(213, "native constructors cannot be called without arguments");
			Error(214, "cannot construct a 'void' variable");
			return nullptr;
		}
		if (m_Args.Count() == 0)
		{
			Error(213, "native constructors cannot be called without arguments");
			return nullptr;
		}
		// T is the wanted base type, eT its scalar type and dT its number of lanes; a below counts
		// the lanes that the arguments supply.
		const s32	T = BaseOf(ctx, w);
		const s32	eT = Compiler::ScalarTypeOf(T);
		const u32	dT = Compiler::DimensionOf(T);
		bool		ok = true;
		u32			a = 0;
		for (u32 i = 0; i < m_Args.Count(); ++i)
		{
			CCompilerASTNode	*arg = m_Args[i]->Current();
			u32					t = arg->Type();
			// Conversion operators are tried for a lone argument only. When none fits, the
			// argument keeps its class type and ends in error 212 below.
			if (!IsNative(t) && s32(t) >= 0 && m_Args.Count() == 1)
			{
				// A class value with a conversion operator to a native type.
				CCompilerASTNode	*call = CCompilerASTNodeCallFunction::CreateConversionCall(ctx, Location(), arg, domains);
				if (call != nullptr)
				{
					call = call->DoPropagateTypes(domains);
					if (call == nullptr)
						return nullptr;
					// The call replaces the argument, so that the node holds the converted value
					// and the checks below see a native type.
					m_Args[i] = call;
					arg = call;
					t = call->Type();
				}
			}
			if (IsVoidOrInvalid(t))
			{
				// No message is given here; the argument still makes the construction fail once
				// the loop is done.
				ok = false;
				continue;
			}
			if (!IsNative(t))
			{
				Error(212, "construction of native types from non-native types is not yet implemented");
				ok = false;
				continue;
			}
			const s32	base = BaseOf(ctx, t);
			const u32	n = Compiler::DimensionOf(base);
			if (n == 0)
			{
				Error(215, "invalid parameter: does not return a value");
				ok = false;
				continue;
			}
			// Changes the scalar type but keeps the argument's own n lanes: a 3-lane integer
			// vector going into a float result becomes a 3-lane float vector. Orientations are
			// left as they are, and the code after the loop decides what to do with them.
			if (Compiler::ScalarTypeOf(base) != eT && base != BaseType_Quaternion)
			{
				CCompilerASTNode	*conv = CCompilerASTNodeTypeConverter::Create(ctx, Location(), arg, VectorId(ctx, eT, n));
				CCompilerASTNode	*typed = conv != nullptr ? conv->DoPropagateTypes(domains) : nullptr;
				if (typed == nullptr)
					return nullptr;
				m_Args[i] = typed;
			}
			a += n;
		}
		if (!ok)
			return nullptr;
		CCompilerASTNode	*first = m_Args[0]->Current();
		// Read after the loop, so it reflects any conversion of the first argument.
		const s32	F = BaseOf(ctx, first->Type());
		const bool	single = m_Args.Count() == 1;
		if (F == BaseType_Quaternion)
		{
			// An orientation can only be made from one orientation. With a target the node must
			// stay, because it stands for the write.
			if (single && T == BaseType_Quaternion)
				return m_Target == nullptr ? first : this;
			Error(217, "cannot construct a %dD vector from an orientation", s32(dT));
			return nullptr;
		}
		const s32	C = Compiler::VectorTypeOf(Compiler::ScalarTypeOf(F), a).m_TypeID;
		const u32	countC = Compiler::DimensionOf(C);
		if (T == BaseType_Quaternion)
		{
			Error(218, "cannot construct an orientation from a %dD vector", s32(countC));
			return nullptr;
		}
		if (single)
		{
			// The argument already has the wanted type, so as an expression it takes the place of
			// the node; with a target the node stays to do the assignment.
			if (C == T)
				return m_Target == nullptr ? first : this;
			// One argument must be a scalar or match the dimension: 2 lanes into a 3-lane vector
			// is error 219, while 1 lane is widened below.
			if (a != 1 && a != dT)
			{
				Error(219, "cannot construct a %dD vector from %d dimensions", s32(dT), s32(a));
				return nullptr;
			}
			if (a == 1)
			{
				// Widens the scalar to dT lanes with a swizzler. Without a target the swizzle is
				// the whole result; with one it becomes the value to assign.
				CCompilerASTNode	*swz = CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx, Location(), first, Compiler::Swizzle_X, dT);
				CCompilerASTNode	*typed = swz != nullptr ? swz->DoPropagateTypes(domains) : nullptr;
				if (typed == nullptr)
					return nullptr;
				if (m_Target == nullptr)
					return typed;
				m_Args[0] = typed;
			}
			return this;
		}
		// With several arguments a is at least 2, as each supplies a lane or more, so only a match
		// with dT passes. A scalar and a 2-lane vector fill 3 lanes, but not 4.
		if (a != 1 && a != dT)
		{
			Error(219, "cannot construct a %dD vector from %d dimensions", s32(dT), s32(a));
			return nullptr;
		}
		return this;
	}
}
