/*
 * Types an operator node and, on success, replaces it with the node that does the work: a maths
 * operation, a swizzle, a construction of the assigned target, a resolved call or a member's
 * value. PropagateTypes types the operands first, then hands over to _TypeValues when all of them
 * are native and to _TypeClasses otherwise. Compound assignments and class conversions build a new
 * operator node and send it through PropagateTypes again. The pending namespace and the warning
 * switch in the shared domains are changed while operands are typed and put back afterwards. Null
 * means failure, and comparing error counts shows whether someone has already reported it.
 */
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_calls.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;
	using Compiler::SOperatorRow;

	namespace
	{
		// Callers take this count before and after a step to learn whether the step reported an
		// error itself. Messages below level 2 do not count.
		u32		ErrorCount(const CCompilerASTContext &ctx)
		{
			u32	n = 0;
			for (u32 i = 0; i < ctx.Count(); ++i)
				n += ctx[i].m_Level >= 2 ? 1 : 0;
			return n;
		}

		// The cast is valid because the class id is compared first; null or another kind of node
		// gives null.
		CCompilerASTNodeSymbolName	*AsName(CCompilerASTNode *node)
		{
			return node != nullptr && node->SubClass() == CCompilerASTNodeSymbolName::ASTNodeGUID() ? static_cast<CCompilerASTNodeSymbolName*>(node) : nullptr;
		}

		// The location of the call that a member name resolves to: the
		// operator's, with the name's source tag (the first trailing word)
		// when the name has one. The name is what the call lowers, so a tag
		// that the caller put on it must reach the call (and the IR call
		// after it), as it does for a call that is not a member; the operator
		// itself is replaced and its own tag would be all that is left.
		SCompilerLocation	MemberCallLocation(const SCompilerLocation &op, const CCompilerASTNodeSymbolName &name)
		{
			SCompilerLocation	location(op);
			if (name.Location().m_Trailing[0] != 0)
				location.m_Trailing[0] = name.Location().m_Trailing[0];
			return location;
		}
	}

	// Without a first operand the count is 0 even if a second one is given, and PropagateTypes
	// then fails at once.
	CCompilerASTNodeOperator::CCompilerASTNodeOperator(CCompilerASTContext *context, const SCompilerLocation &location, u32 op, CCompilerASTNode *first, CCompilerASTNode *second)
	:	CCompilerASTNode(context, ASTNodeGUID(), location)
	,	m_Count(first == nullptr ? 0 : (second != nullptr ? 2 : 1))
	,	m_Operands{ first, second }
	,	m_Op(op)
	{
	}

	CCompilerASTNodeOperator	*CCompilerASTNodeOperator::Create(CCompilerASTContext *context, const SCompilerLocation &location, u32 op, CCompilerASTNode *first, CCompilerASTNode *second)
	{
		return CreateNode<CCompilerASTNodeOperator>(context, location, op, first, second);
	}

	CCompilerASTNode	*CCompilerASTNodeOperator::Clone(CCompilerASTContext *context) const
	{
		CCompilerASTNodeOperator	*clone = Create(context, Location(), m_Op, m_Operands[0], m_Operands[1]);
		if (clone != nullptr)
			_CopyBaseInto(*clone);
		return clone;
	}

	CCompilerASTNode	*CCompilerASTNodeOperator::PropagateTypes(SCompilerASTSymbolDomains &domains)
	{
		const SOperatorRow	*row = Compiler::OperatorRow(m_Op);
		if (m_Count == 0 || row == nullptr)
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		// Taken before the operands are typed, so that a failure nobody explained can be told from
		// one that was reported.
		const u32			e0 = ErrorCount(*ctx);
		bool				failed = false;

		if (m_Op == Compiler::Operator_Assign)
		{
			// The loop runs from the source down to the target, so in a = a + 1 the a on the right
			// is typed before the a on the left. The uninitialized warning is off for the target
			// alone, since being written does not require an earlier value.
			for (u32 i = m_Count; i-- > 0; )
			{
				domains.m_SuppressUninitializedWarnings = i == 0 ? 1 : 0;
				failed |= Typed(m_Operands[i], domains) == nullptr;
				domains.m_SuppressUninitializedWarnings = 0;
			}
		}
		else
		{
			// The first operand may switch the namespace in which the second is looked up. The
			// saved one has to be put back on each way out of this branch, or later lookups would
			// run in the wrong namespace.
			const PCompilerSymbolRegistry	saved = domains.m_PendingNamespace;
			CCompilerASTNode	*first = Typed(m_Operands[0], domains);
			failed = first == nullptr;
			CCompilerASTNodeSymbolName	*firstName = AsName(first);
			if (firstName != nullptr && firstName->Namespace() != nullptr && firstName->Namespace() != domains.m_PendingNamespace.Get())
				domains.m_PendingNamespace = firstName->Namespace();
			if (m_Op == Compiler::Operator_Member && first != nullptr && (first->Type() & Compiler::kVoidTypeId) != 0 && s32(first->Type()) >= 0)
			{
				// A namespace member, or a '.' after something that is no value.
				if (firstName == nullptr || firstName->Namespace() == nullptr || m_Count < 2)
				{
					domains.m_PendingNamespace = saved;
					Error(241, "syntax error after operator '.'");
					return nullptr;
				}
				// The untyped name is adjusted before it is typed, because its lookup depends on
				// the namespace set here.
				CCompilerASTNodeSymbolName	*secondName = AsName(m_Operands[1]->Current());
				if (secondName != nullptr)
				{
					if (secondName->Namespace() != nullptr && domains.m_PendingNamespace != saved)
						secondName->SetNamespace(domains.m_PendingNamespace.Get());
					secondName->SetAnonymous(false);
				}
				// The typed member takes the operator's place, so the frequency and type steps
				// below are skipped. The namespace is restored after the lookup, not before it.
				CCompilerASTNode	*member = Typed(m_Operands[1], domains);
				domains.m_PendingNamespace = saved;
				return member;
			}
			// The second operand is typed even if the first failed, so errors in both are reported
			// in one pass.
			if (m_Count > 1)
				failed |= Typed(m_Operands[1], domains) == nullptr;
			domains.m_PendingNamespace = saved;
		}
		if (failed)
		{
			// The generic message appears when no operand reported anything, so a failure is not
			// left silent.
			if (ErrorCount(*ctx) == e0)
				Error(12, "internal error: something unspecified failed, please contact support");
			return nullptr;
		}

		// Frequencies are read after typing, and the operator takes the highest.
		u32	f = 0;
		for (u32 i = 0; i < m_Count; ++i)
			f = MaxFrequency(f, m_Operands[i]->Current()->Frequency());
		SetFrequency(f);
		if (m_Op == Compiler::Operator_Assign)
		{
			CCompilerASTNode	*target = m_Operands[0]->Current();
			// An assigned target runs at least per frame, even when its source is a constant, and
			// follows the source if that is higher.
			const u32			needed = MaxFrequency(f, Compiler::Frequency_PerFrame);
			const CCompilerASTNodeDataView	*view = AsDataView(target);
			// An external keeps the frequency its symbol declares: raising it here
			// would let the write's frequency check pass a per-particle value into
			// a single-value external, whose store then reaches one element only.
			const bool	external = view != nullptr && view->Kind() == CCompilerASTNodeDataView::Kind_External;
			if (!external && target->Frequency() < needed)
				target->SetFrequency(needed);
			// A local that has no type yet takes the type of the source. This comes before the
			// native test below, which would otherwise see an untyped target.
			if (view != nullptr && view->Kind() == CCompilerASTNodeDataView::Kind_Local && s32(target->Type()) < 0 && m_Count == 2)
				target->SetType(m_Operands[1]->Current()->Type());
		}
		bool	native = true;
		// One operand that is not native is enough to send the whole operator to the class rules,
		// whichever side it is on.
		for (u32 i = 0; i < m_Count; ++i)
			native &= IsNative(m_Operands[i]->Current()->Type());
		return native ? _TypeValues(domains, *row) : _TypeClasses(domains, *row);
	}

	CCompilerASTNode	*CCompilerASTNodeOperator::_TypeValues(SCompilerASTSymbolDomains &domains, const SOperatorRow &row)
	{
		CCompilerASTContext	*ctx = Context();
		if (m_Op == Compiler::Operator_Member)
		{
			CCompilerASTNodeSymbolName	*name = m_Count > 1 ? AsName(m_Operands[1]->Current()) : nullptr;
			if (name == nullptr)
			{
				Error(241, "syntax error after operator '.'");
				return nullptr;
			}
			CCompilerASTNode	*value = m_Operands[0]->Current();
			TArray<s32>			codes;
			const CStringView	text = name->Name();
			// After a native value the name is read as a component code, and the swizzler made
			// from the codes replaces the operator.
			if (!CCompilerASTNodeVectorSwizzler::ParseCode(ctx, Location(), text.Data(), text.Length(), BaseOf(ctx, value->Type()), codes))
				return nullptr;
			CCompilerASTNode	*swz = CCompilerASTNodeVectorSwizzler::CreateFromCode(ctx, Location(), value, TMemoryView<const s32>(codes.Data(), codes.Count()));
			return swz != nullptr ? swz->DoPropagateTypes(domains) : nullptr;
		}

		// Operation type T and result type R.
		u32	types[2] = {};
		// The operands are converted to T, while R is the type of the result. Comparing a float3
		// with a float gives T float3 and R bool3.
		u32	T, R;
		if ((row.m_Flags & SOperatorRow::Flag_Assignment) != 0)
		{
			// The target alone decides: a float assigned to an int target is converted to int,
			// with no search for a common type. The types array is filled by hand because the
			// conversion below needs it.
			T = R = m_Operands[0]->Current()->Type();
			for (u32 i = 0; i < m_Count; ++i)
				types[i] = m_Operands[i]->Current()->Type();
		}
		else
		{
			const u32	before = ErrorCount(*ctx);
			T = CommonType(TMemoryView<CCompilerASTNode*>(m_Operands, m_Count), types, domains);
			if (IsVoidOrInvalid(T))
			{
				// The pair rule reports its own 200; report the list only when it did not.
				if (ErrorCount(*ctx) == before)
				{
					CString	names;
					for (u32 i = 0; i < m_Count; ++i)
					{
						if (i != 0)
							names.Append(", ", 2);
						names.AppendString(CString(TypeName(ctx, types[i])));
					}
					Error(243, "incompatible types: %s", names.Str());
				}
				return nullptr;
			}
			const s32	tb = BaseOf(ctx, T);
			if ((row.m_Flags & SOperatorRow::Flag_BoolResult) != 0)
			{
				R = VectorId(ctx, BaseType_Bool, Compiler::DimensionOf(tb));
				// A logical operator works on bools, so its operands are converted as well; a
				// comparison keeps the common type for them.
				if ((row.m_Flags & SOperatorRow::Flag_Logical) != 0)
					T = R;
			}
			else
			{
				// Finds the lowest scalar type the operator accepts, trying bool, then int, then
				// float, and raises T to it with the dimension kept. With an operator that takes
				// integers but not bools, bool3 becomes int3. The test relies on the numeric order
				// of the base types.
				s32	lowest = BaseType_Void;
				if ((row.m_Flags & SOperatorRow::Flag_Bool) != 0)
					lowest = BaseType_Bool;
				else if ((row.m_Flags & SOperatorRow::Flag_Integer) != 0)
					lowest = BaseType_Int;
				else if ((row.m_Flags & SOperatorRow::Flag_Float) != 0)
					lowest = BaseType_Float;
				if (lowest != BaseType_Void && Compiler::ScalarTypeOf(tb) < lowest)
					T = VectorId(ctx, lowest, Compiler::DimensionOf(tb));
				R = T;
			}
		}
		SetType(R);

		// Bool operands of a bitwise operation in another type: true becomes all bits set.
		bool	marked[2] = {};
		// The marks are taken from the original types before the conversion, since afterwards a
		// former bool can no longer be told from an integer. The range test needs the bitwise
		// operators to stay together between And and Xor.
		const s32	tScalar = Compiler::ScalarTypeOf(BaseOf(ctx, T));
		if (m_Op >= Compiler::Operator_And && m_Op <= Compiler::Operator_Xor && tScalar != BaseType_Bool)
		{
			for (u32 i = 0; i < m_Count; ++i)
				marked[i] = Compiler::ScalarTypeOf(BaseOf(ctx, types[i])) == BaseType_Bool;
		}
		if (!ConvertArguments(TMemoryView<CCompilerASTNode*>(m_Operands, m_Count), types, T, domains))
			return nullptr;
		for (u32 i = 0; i < m_Count; ++i)
		{
			if (!marked[i])
				continue;
			CCompilerASTNode	*operand = m_Operands[i]->Current();
			// Converted to an integer, true is 1, and negating it gives -1, which has all bits
			// set; false stays 0. A bitwise and with true then keeps every bit of the other
			// operand.
			CCompilerASTNode	*neg = CCompilerASTNodeMathOp::Create(ctx, Location(), CCompilerASTNodeMathOp::Op_Neg, operand, nullptr, operand->Type());
			CCompilerASTNode	*typed = neg != nullptr ? neg->DoPropagateTypes(domains) : nullptr;
			if (typed == nullptr)
				return nullptr;
			m_Operands[i] = typed;
		}

		if (m_Op != Compiler::Operator_Assign)
		{
			const s32	rb = BaseOf(ctx, R);
			// Support is judged by the result type. A comparison of floats has a bool result and
			// passes through the bool-result flag, and quaternions are refused for every operator
			// that gets here.
			bool		supported;
			if (rb == BaseType_Quaternion)
				supported = false;
			else if (Compiler::IsFloatType(rb))
				supported = (row.m_Flags & SOperatorRow::Flag_Float) != 0;
			else if (Compiler::IsBoolType(rb))
				supported = (row.m_Flags & (SOperatorRow::Flag_Bool | SOperatorRow::Flag_BoolResult)) != 0;
			else
				supported = (row.m_Flags & SOperatorRow::Flag_Integer) != 0;
			if (!supported)
			{
				Error(244, "cannot use operator '%s' with type '%s'", row.m_Text, TypeName(ctx, R));
				return nullptr;
			}
			// Rewrites a += b as a = a + b, using the operands as converted above. The new
			// assignment is typed from the start, and the write access of the target is checked
			// there.
			if (row.m_CompoundMathOp != CCompilerASTNodeMathOp::Op_None)
			{
				CCompilerASTNode	*target = m_Operands[0]->Current();
				CCompilerASTNode	*source = m_Count > 1 ? m_Operands[1]->Current() : nullptr;
				CCompilerASTNode	*math = CCompilerASTNodeMathOp::Create(ctx, Location(), s32(row.m_CompoundMathOp), target, source, R);
				CCompilerASTNode	*assign = math != nullptr ? Create(ctx, Location(), Compiler::Operator_Assign, target, math) : nullptr;
				return assign != nullptr ? assign->DoPropagateTypes(domains) : nullptr;
			}
			// Unary plus adds nothing to the tree; its operand, after any conversion, stands in
			// for it.
			if (m_Op == Compiler::Operator_UnaryPlus)
				return m_Operands[0]->Current();
			if ((row.m_Flags & SOperatorRow::Flag_Increment) == 0)
			{
				// A row without a maths operation has nothing to lower to for native values.
				if (row.m_MathOp == CCompilerASTNodeMathOp::Op_None)
				{
					Error(250, "type '%s' does not support operator '%s'", TypeName(ctx, R), row.m_Text);
					return nullptr;
				}
				if (!CheckReadAccess(TMemoryView<CCompilerASTNode* const>(m_Operands, m_Count), true))
					return nullptr;
				// The operands are in type T by now, and the maths node is told the result type R,
				// which its own typing leaves as it is.
				CCompilerASTNode	*math = CCompilerASTNodeMathOp::Create(ctx, Location(), s32(row.m_MathOp), m_Operands[0]->Current(),
																		   m_Count > 1 ? m_Operands[1]->Current() : nullptr, R);
				return math != nullptr ? math->DoPropagateTypes(domains) : nullptr;
			}
			Error(249, "++ or -- native math operators not yet implemented");
			const CCompilerASTNodeDataView	*view = AsDataView(m_Operands[0]->Current());
			if (view != nullptr && (view->AccessFlags() & (CCompilerASTNodeDataView::Access_NoRead | CCompilerASTNodeDataView::Access_NoWrite)) != 0)
				Error(247, "cannot modify variable '%s' that has no read-write access", DisplayName(*view).Str());
			return nullptr;
		}

		// Assignment of values.
		CCompilerASTNode	*target = m_Operands[0]->Current();
		// The target has to be a data view, so a computed value on the left is refused, as is an
		// assignment without a source.
		const CCompilerASTNodeDataView	*targetView = AsDataView(target);
		if (targetView == nullptr || m_Count < 2)
		{
			Error(248, "invalid assignment");
			return nullptr;
		}
		CCompilerASTNode	*source = m_Operands[1]->Current();
		// A source that is not a data view, such as a maths result, has no access flags of its own
		// to test.
		const CCompilerASTNodeDataView	*sourceView = AsDataView(source);
		if (sourceView != nullptr && (sourceView->AccessFlags() & CCompilerASTNodeDataView::Access_NoRead) != 0)
		{
			Error(245, "cannot read from variable '%s' that has no read access", DisplayName(*sourceView).Str());
			return nullptr;
		}
		if ((targetView->AccessFlags() & CCompilerASTNodeDataView::Access_NoWrite) != 0)
		{
			Error(246, "cannot assign to variable '%s' that has no write access", DisplayName(*targetView).Str());
			return nullptr;
		}
		CCompilerASTNode	*args[1] = { source };
		// The store is expressed as a construction of the target from one argument, the source,
		// and that node replaces the operator.
		CCompilerASTNode	*ctor = CCompilerASTNodeLocalConstruction::Create(ctx, Location(), target, TMemoryView<CCompilerASTNode* const>(args, 1), Compiler::kVoidTypeId, 0);
		return ctor != nullptr ? ctor->DoPropagateTypes(domains) : nullptr;
	}

	// Looks the name up in the object's class and then along the chain of next classes, so the
	// nearest class wins. Calls search member functions and plain names search data members, each
	// with its own error code when the chain runs out.
	CCompilerASTNode	*CCompilerASTNodeOperator::_TypeMember(SCompilerASTSymbolDomains &domains)
	{
		CCompilerASTContext			*ctx = Context();
		CCompilerASTNodeSymbolName	*name = m_Count > 1 ? AsName(m_Operands[1]->Current()) : nullptr;
		if (name == nullptr)
		{
			Error(241, "syntax error after operator '.'");
			return nullptr;
		}
		CCompilerASTNode			*object = m_Operands[0]->Current();
		const CCompilerTypeLibrary	*lib = ctx->TypeLibrary().Get();
		// Without a library or a class the loop does not run, and the unresolved-member error
		// follows.
		CCompilerTypeClass			*head = lib != nullptr ? lib->TypeClass(object->Type()) : nullptr;
		const CStringView			text = name->Name();
		for (CCompilerTypeClass *cls = head; cls != nullptr; cls = cls->NextClass().Get())
		{
			if (name->IsCall())
			{
				TSmallArray<CCompilerASTNode*, 4>	args;
				if (!args.Resize(name->ArgumentCount()))
					return nullptr;
				for (u32 i = 0; i < name->ArgumentCount(); ++i)
					args[i] = name->Argument(i)->Current();
				// A null call with no new error lets the search go on to the next class. A new
				// error ends it, so the user is not told a second time that the member is
				// unresolved.
				const u32	before = ErrorCount(*ctx);
				CCompilerASTNode	*call = ctx->ResolveMemberCall(MemberCallLocation(Location(), *name), domains, nullptr, object, text,
																   TMemoryView<CCompilerASTNode* const>(args.Data(), args.Count()), cls->MemberFunctions());
				if (call != nullptr)
				{
					SetType(call->Type());
					return call;
				}
				// A member function that exists but did not resolve has reported.
				if (ErrorCount(*ctx) != before)
					return nullptr;
			}
			else
			{
				for (const CCompilerTypeClass::SMember &member : cls->Members())
				{
					// The first member with this name settles the lookup, even if reading it
					// fails; later classes are not tried.
					if (member.m_Name.View() == text)
						return _ReadMember(domains, *cls, member, *name);
				}
			}
		}
		CString	message("unresolved member");
		if (name->IsCall())
			message.AppendString(CString(" function"));
		// The name is a view with a length, so it is printed with an explicit count and need not
		// end in a zero.
		message.AppendString(CString::Format(" \"%.*s\"", s32(text.Length()), text.Data()));
		if (head != nullptr)
		{
			// The suggestions are asked of the object's own class, the head of the chain, and an
			// empty list adds no line to the message.
			const CString	functions = head->SuggestMemberFunctions(text, 4, 0.5f);
			const CString	members = head->SuggestMembers(text, 4, 0.5f);
			if (!functions.Empty())
				message.AppendString(CString::Format("\n[Suggestions:functions] : %s", functions.Str()));
			if (!members.Empty())
				message.AppendString(CString::Format("\n[Suggestions:members] : %s", members.Str()));
		}
		// The error points at the name and not at the operator, so the user is taken to the word
		// that was not found.
		ErrorAt(name->IsCall() ? 252 : 251, name->Location(), message);
		return nullptr;
	}

	// Accessors take precedence over everything else. A member with neither accessor nor storage
	// is a constant kept in the class itself.
	CCompilerASTNode	*CCompilerASTNodeOperator::_ReadMember(SCompilerASTSymbolDomains &domains, const CCompilerTypeClass &cls,
															  const CCompilerTypeClass::SMember &member, const CCompilerASTNodeSymbolName &name)
	{
		CCompilerASTContext	*ctx = Context();
		SetType(member.m_Type);
		if (member.m_Accessors.Count() != 0)
		{
			CCompilerASTNode	*object = m_Operands[0]->Current();
			for (const u32 index : member.m_Accessors)
			{
				// Accessor indices refer to the member functions of this same class, so cls must
				// be the class in which the member was found. An index out of range is skipped.
				if (index >= cls.MemberFunctions().Count())
					continue;
				const CCompilerTypeClass::SMemberFunction	&accessor = cls.MemberFunctions()[index];
				// An accessor that cannot be called without arguments is passed
				// over quietly, so that a later one may serve.
				bool	callable = false;
				// An overload can be called without arguments when all its parameters have
				// defaults: 2 parameters with 2 defaults will do, 2 with 1 will not. One such
				// overload is enough.
				for (u32 h = 0; h < accessor.m_Overloads.Count() && !callable; ++h)
					callable = accessor.m_Overloads[h].m_Params.Count() <= accessor.m_Overloads[h].m_DefaultCount;
				if (!callable)
					continue;
				CCompilerASTNode	*call = ctx->ResolveCall(MemberCallLocation(Location(), name), nullptr, domains, object, accessor.m_Name.View(),
															 TMemoryView<CCompilerASTNode* const>(), &accessor.m_Overloads);
				// A call that does not resolve passes the turn to the next accessor. When none is
				// left the read fails and does not fall back to the constant below.
				if (call != nullptr)
					return call;
			}
			return nullptr;
		}
		// Stored data is only readable through an accessor.
		if (member.m_StorageIndex != CCompilerTypeClass::SMember::kNoStorage)
			return nullptr;
		// The constant is built at the location of the name and then typed, so the caller receives
		// a finished node.
		CCompilerASTNode	*value = ctx->CreateConstantFromData(name.Location(), member.m_Type, member.m_Value);
		return value != nullptr ? value->DoPropagateTypes(domains) : nullptr;
	}

	// Runs the entry's conversion function on one operand and types a new operator of the same
	// kind with the result in its place. If both operands are native after that, the value rules
	// take over. It needs a binary operator, since both operands are read; the caller checks the
	// count.
	CCompilerASTNode	*CCompilerASTNodeOperator::_ConvertThroughEntry(SCompilerASTSymbolDomains &domains, u32 operand, const CCompilerTypeClass::SConversionEntry &entry)
	{
		const SCompilerFunctionDecl	*function = entry.Function();
		if (function == nullptr)
			return nullptr;
		CCompilerASTContext	*ctx = Context();
		// The operand is bound as the object of the call and the argument list is empty.
		CCompilerASTNode	*bound = CCompilerASTNodeCallFunction::BindCall(ctx, Location(), function, CStringId("convert"), m_Operands[operand]->Current(),
																		TMemoryView<CCompilerASTNode* const>(), domains);
		CCompilerASTNode	*converted = bound != nullptr ? bound->Current()->EnsureTyped(domains) : nullptr;
		if (converted == nullptr)
			return nullptr;
		// The other operand is reused as it stands; the converted one takes the slot named by the
		// operand index.
		CCompilerASTNode	*operands[2] = { m_Operands[0]->Current(), m_Operands[1]->Current() };
		operands[operand] = converted;
		CCompilerASTNode	*op = Create(ctx, Location(), m_Op, operands[0], operands[1]);
		return op != nullptr ? op->DoPropagateTypes(domains) : nullptr;
	}

	// Tries the overloads in the first operand's class, then a conversion of either operand, and
	// reports an error when neither applies.
	CCompilerASTNode	*CCompilerASTNodeOperator::_TypeClasses(SCompilerASTSymbolDomains &domains, const SOperatorRow &row)
	{
		if (m_Op == Compiler::Operator_Member)
			return _TypeMember(domains);
		CCompilerASTContext			*ctx = Context();
		const CCompilerTypeLibrary	*lib = ctx->TypeLibrary().Get();
		CCompilerASTNode			*first = m_Operands[0]->Current();
		CCompilerTypeClass			*cls = lib != nullptr ? lib->TypeClass(first->Type()) : nullptr;
		// Overloads are looked up for the first operand alone. With a native first operand there
		// is no set, and a class on the right can still take part through its conversion entries.
		const CCompilerOverloadList	*set = cls != nullptr && !IsNative(first->Type()) ? &cls->OperatorOverloads(m_Op) : nullptr;
		const char	*firstName = TypeName(ctx, first->Type());
		if (set != nullptr && set->Count() != 0)
		{
			// A unary operator passes a view of length 0, so the null in the array is not seen as
			// an argument.
			CCompilerASTNode	*args[1] = { m_Count > 1 ? m_Operands[1]->Current() : nullptr };
			const CString		opName = CString::Format("operator%s", row.m_Text);
			CCompilerASTNode	*call = ctx->ResolveCall(Location(), nullptr, domains, first, opName.View(), TMemoryView<CCompilerASTNode* const>(args, m_Count > 1 ? 1 : 0), set);
			// Once the class defines overloads for this operator, a failed match is final and no
			// conversion is tried.
			if (call == nullptr)
			{
				Error(256, "no overloads could resolve all argument types for %s::operator %s", firstName, row.m_Text);
				return nullptr;
			}
			SetType(call->Type());
			return call;
		}
		if (m_Count > 1)
		{
			CCompilerASTNode	*second = m_Operands[1]->Current();
			const CCompilerTypeClass	*secondCls = lib != nullptr && !IsNative(second->Type()) ? lib->TypeClass(second->Type()) : nullptr;
			// An entry found in the first operand's class converts operand 0, and one found in the
			// second's class converts operand 1. For a class value times a float, the first class
			// is asked for an entry for float.
			const CCompilerTypeClass::SConversionEntry	*inFirst = cls != nullptr && !IsNative(first->Type()) ? cls->FindConversionEntry(second->Type()) : nullptr;
			const CCompilerTypeClass::SConversionEntry	*inSecond = secondCls != nullptr ? secondCls->FindConversionEntry(first->Type()) : nullptr;
			// With an entry on both sides either operand could be converted, so neither is
			// preferred and the user has to decide.
			if (inFirst != nullptr && inSecond != nullptr)
			{
				Error(254, "operator %s ('%s', '%s') is ambiguous", row.m_Text, firstName, TypeName(ctx, second->Type()));
				return nullptr;
			}
			if (inFirst != nullptr)
				return _ConvertThroughEntry(domains, 0, *inFirst);
			if (inSecond != nullptr)
				return _ConvertThroughEntry(domains, 1, *inSecond);
			Error(253, "type '%s' does not define operator %s with type '%s'", firstName, row.m_Text, TypeName(ctx, m_Operands[1]->Current()->Type()));
			return nullptr;
		}
		// Reached by unary operators alone, since the binary case above returns on every path.
		Error(255, "type '%s' does not define operator %s", firstName, row.m_Text);
		return nullptr;
	}
}
