// Overload choice by conversion scores, and the conversion of the chosen
// call's arguments to its parameter types.
#include "cp_ast_context.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_calls.h"

#include "ast_typing.h"

namespace Flarewisp
{
	using namespace Compiler::Typing;

	namespace
	{
		// Conversion categories: 0 void/quaternion, 1 bool, 2 ubyte, 3 byte,
		// 4 uword, 5 word, 6 uint, 7 int, 8 u64, 9 i64, 10 float, 11 double.
		const u8	kConversionTable[12][12] =
		{
			{ 99,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0 },
			{  0, 99,  9,  9,  9,  9,  9,  9,  9,  9,  5,  5 },
			{  0, 15, 99, 60, 66, 66, 66, 66, 66, 66, 64, 64 },
			{  0, 15, 50, 99, 50, 66, 50, 66, 50, 66, 64, 64 },
			{  0, 15,  9,  8, 99, 60, 66, 66, 66, 66, 64, 64 },
			{  0, 15,  8,  9, 50, 99, 50, 66, 50, 66, 64, 64 },
			{  0, 15,  7,  6, 10,  9, 99, 60, 66, 66, 64, 64 },
			{  0, 15,  6,  7,  9, 10, 50, 99, 50, 66, 64, 64 },
			{  0, 15,  5,  4,  9,  8, 13, 12, 99, 60, 40, 64 },
			{  0, 15,  4,  5,  8,  9, 12, 13, 50, 99, 40, 64 },
			{  0,  2,  3,  4,  5,  6, 14, 15, 16, 17, 99, 66 },
			{  0,  2,  3,  4,  5,  6, 14, 15, 16, 17, 20, 99 },
		};

		// Maps a base type to its row or column in kConversionTable. Up to BaseType_UInt4 the
		// types come in groups of four widths, so base 6 gives 1 + 5 / 4 = 2; this relies on the
		// order of the enumeration. Types not tested by name before the end count as float.
		u32		Category(s32 base)
		{
			if (base <= BaseType_Void || base >= BaseType_Quaternion)
				return 0;
			if (base <= BaseType_UInt4)
				return 1 + u32(base - 1) / 4;
			if (base <= BaseType_Int4)
				return 7;
			if (base == BaseType_U64)
				return 8;
			if (base == BaseType_I64)
				return 9;
			return base == BaseType_Double ? 11 : 10;
		}

		// Looks for an operator without parameters whose result is exactly the wanted type; the
		// first match wins. The returned pointer refers to the class's own list and is not the
		// caller's to free.
		const SCompilerFunctionDecl	*FindConversionOperator(const CCompilerTypeClass *cls, u32 result)
		{
			if (cls == nullptr)
				return nullptr;
			CCompilerOverloadList	&list = const_cast<CCompilerTypeClass*>(cls)->Conversions();
			for (u32 i = 0; i < list.Count(); ++i)
			{
				if (list[i].m_Params.Count() == 0 && u32(list[i].m_ResultType) == result)
					return &list[i];
			}
			return nullptr;
		}

		// Accepts only constructors declared with exactly one parameter of exactly this type. A
		// second parameter rules a constructor out even if it has a default, and the argument is
		// not converted on the way.
		const SCompilerFunctionDecl	*FindConstructor(const CCompilerTypeClass *cls, u32 from)
		{
			if (cls == nullptr)
				return nullptr;
			CCompilerOverloadList	&list = const_cast<CCompilerTypeClass*>(cls)->Constructors();
			for (u32 i = 0; i < list.Count(); ++i)
			{
				if (list[i].m_Params.Count() == 1 && u32(list[i].m_Params[0].m_Type) == from)
					return &list[i];
			}
			return nullptr;
		}

		// Parameter records of argument types, for the formatter of messages.
		CString	FormatTypes(const CCompilerTypeLibrary &lib, TMemoryView<const u32> types)
		{
			TArray<SCompilerParamDecl>	params;
			// An allocation failure gives an empty string, which only makes the error text poorer,
			// since the result is used for messages alone.
			if (!params.Resize(types.Count()))
				return CString();
			for (u32 i = 0; i < types.Count(); ++i)
				params[i].m_Type = s32(types[i]);
			return lib.FormatArgumentTypes(TMemoryView<const SCompilerParamDecl>(params.RawDataPointer(), params.Count()));
		}
	}

	// Rates one argument against one parameter; 0 means no conversion exists and a higher score is
	// better. Identical types give 198, twice the table's top value of 99, and a class constructor
	// or conversion operator gives 197.
	u32		CCompilerASTContext::ConversionScore(u32 from, u32 to) const
	{
		if (s32(from) < 0 || s32(to) < 0)
			return 0;
		if (from == to)
			return 198;
		const CCompilerTypeLibrary	*lib = m_TypeLibrary.Get();
		if ((to & 0x60000000u) != 0)
		{
			if ((from & 0x60000000u) != 0)
			{
				const s32	a = Compiler::Typing::BaseOf(this, from);
				const s32	b = Compiler::Typing::BaseOf(this, to);
				const u32	f = kConversionTable[Category(a)][Category(b)];
				if (f == 0)
					return 0;
				const u32	da = Compiler::DimensionOf(a);
				// Doubling the table value leaves room to rank spreading a scalar just below a
				// conversion of equal width. An int passed to a float scores 2 * 64 = 128 and to a
				// float2 127, so the float overload wins. Other width changes, such as int2 to
				// float4, are refused.
				if (da == Compiler::DimensionOf(b))
					return 2 * f;
				return da == 1 ? 2 * f - 1 : 0;
			}
			return lib != nullptr && FindConversionOperator(lib->TypeClass(from), to) != nullptr ? 197 : 0;
		}
		// The lowest score that still counts as a match, so for a given argument a parameter of a
		// concrete type that accepts it is rated higher. It needs no type library, hence its place
		// before the null test.
		if (to == Compiler::kAutoTypeId)
			return 1;
		if (lib == nullptr)
			return 0;
		if (FindConstructor(lib->TypeClass(to), from) != nullptr)
			return 197;
		return FindConversionOperator(lib->TypeClass(from), to) != nullptr ? 197 : 0;
	}

	// Picks the applicable overload with the highest sum of argument scores and returns its index,
	// or kInvalidIndex when none fits or the best sum is shared.
	u32		CCompilerASTContext::ResolveOverload(const SCompilerLocation &location, CStringView name, const CCompilerOverloadList &overloads, TMemoryView<const u32> argumentTypes)
	{
		const u32	n = argumentTypes.Count();
		u32			best = kInvalidIndex;
		u32			bestScore = 0;
		// Heap-backed past a few entries: the overload count is not bounded.
		TSmallArray<u32, 8>	candidates;
		for (u32 h = 0; h < overloads.Count(); ++h)
		{
			const SCompilerFunctionDecl	&decl = overloads[h];
			// The subtraction is unsigned, so surplus arguments wrap to a huge number and fail the
			// test. With 3 parameters and 1 default, 2 arguments give 1 <= 1 and pass, 1 argument
			// gives 2 and fails. This also keeps the loop below from reading past the parameters.
			bool	applicable = decl.m_Params.Count() - n <= decl.m_DefaultCount;
			u32		score = 0;
			// Without arguments the sum would stay 0 and could never beat the initial bestScore,
			// so a fixed score is given. Two overloads that both accept an empty call therefore
			// tie.
			if (applicable && n == 0)
				score = 198;
			for (u32 j = 0; applicable && j < n; ++j)
			{
				const u32	param = u32(decl.m_Params[j].m_Type);
				// A parameter type in this upper range rules the overload out, even for an
				// argument of the identical type.
				const u32	s = param >= 0x40000000u ? 0 : ConversionScore(argumentTypes[j], param);
				if (s == 0)
					applicable = false;
				score += s;
			}
			if (applicable)
			{
				// A better sum discards the candidates gathered so far, including the inapplicable
				// ones collected while nothing had matched. Equal sums pile up: for two int
				// arguments, (int, float) and (float, int) both reach 198 + 128 = 326, and the
				// call is ambiguous.
				if (score > bestScore)
				{
					best = h;
					bestScore = score;
					candidates.Clear();
					if (candidates.PushBack(h) == kInvalidIndex)
						return kInvalidIndex;
				}
				else if (score == bestScore && candidates.PushBack(h) == kInvalidIndex)
					return kInvalidIndex;
			}
			else if (bestScore == 0 && candidates.PushBack(h) == kInvalidIndex)
				return kInvalidIndex;
		}
		const CCompilerTypeLibrary	*lib = m_TypeLibrary.Get();
		// Signatures cannot be formatted without a type library, so this path returns a unique
		// best match or fails without a message.
		if (lib == nullptr)
			return best != kInvalidIndex && candidates.Count() == 1 ? best : kInvalidIndex;
		const CString	args = FormatTypes(*lib, argumentTypes);
		if (best == kInvalidIndex)
		{
			CString	text("no overloads could resolve all argument types. Available overloads:");
			for (u32 h = 0; h < overloads.Count(); ++h)
			{
				text.AppendString(CString("\n         '"));
				text.AppendString(lib->FormatSignature(name, overloads[h]));
				text.AppendString(CString("'"));
			}
			text.AppendString(CString::Format("\nwhile trying to match '%.*s(%s)'", s32(name.Length()), name.Data(), args.Str()));
			ErrorCodeAt(225, location, "%s", text.Str());
			return kInvalidIndex;
		}
		if (candidates.Count() > 1)
		{
			CString	text("ambiguous call to overloaded function:");
			for (u32 i = 0; i < candidates.Count(); ++i)
			{
				text.AppendString(CString(i == 0 ? "\ncould be '" : "\nor       '"));
				text.AppendString(lib->FormatSignature(name, overloads[candidates[i]]));
				text.AppendString(CString("'"));
			}
			text.AppendString(CString::Format("\nwhile trying to match the argument list '(%s)'", args.Str()));
			ErrorCodeAt(226, location, "%s", text.Str());
			return kInvalidIndex;
		}
		return best;
	}

	// Chooses an overload, binds the call and returns it typed. The arguments must be typed before
	// they come in, because the choice reads their current types.
	CCompilerASTNode	*CCompilerASTContext::ResolveCall(const SCompilerLocation &location, const CCompilerSymbolRegistry *registry, SCompilerASTSymbolDomains &domains,
														  CCompilerASTNode *object, CStringView name, TMemoryView<CCompilerASTNode* const> arguments,
														  const CCompilerOverloadList *overloads)
	{
		if (registry == nullptr)
			registry = domains.m_GlobalRegistry.Get();
		if (overloads == nullptr || overloads->Count() == 0)
		{
			ErrorAt(40, 2, location, "No available overloads for function '%.*s'", s32(name.Length()), name.Data());
			return nullptr;
		}
		TSmallArray<u32, 8>	types;
		if (!types.Resize(arguments.Count()))
		{
			PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			return nullptr;
		}
		for (u32 i = 0; i < arguments.Count(); ++i)
			types[i] = arguments[i]->Current()->Type();
		const u32	chosen = ResolveOverload(location, name, *overloads, TMemoryView<const u32>(types.Data(), types.Count()));
		if (chosen == kInvalidIndex)
			return nullptr;
		// A type name as the object means there is no instance to call on. The test comes after
		// the overload choice, so a call that matches no overload reports that error instead.
		if (object != nullptr && object->Current()->SubClass() == CCompilerASTNodeTypename::ASTNodeGUID())
		{
			ErrorCodeAt(227, location, "illegal static call of non-static member function: '%.*s'", s32(name.Length()), name.Data());
			return nullptr;
		}
		CStringId	callName(name);
		// Calls found in a named registry are bound under their qualified name: path "a.b" and
		// function "f" give "a.b.f".
		if (registry != nullptr && !registry->Path().Empty())
		{
			const CString	full = CString::Format("%s.%.*s", registry->Path().ToStringData(), s32(name.Length()), name.Data());
			callName = CStringId(full.View());
		}
		CCompilerASTNode	*call = CCompilerASTNodeCallFunction::BindCall(this, location, &(*overloads)[chosen], callName, object, arguments, domains);
		return call != nullptr ? call->Current()->EnsureTyped(domains) : nullptr;
	}

	// Uses the first entry with this name. Null has two meanings: a failed call, or no function of
	// that name, and the second case reports nothing here.
	CCompilerASTNode	*CCompilerASTContext::ResolveMemberCall(const SCompilerLocation &location, SCompilerASTSymbolDomains &domains, const CCompilerSymbolRegistry *registry,
																CCompilerASTNode *object, CStringView name, TMemoryView<CCompilerASTNode* const> arguments,
																const TArray<CCompilerTypeClass::SMemberFunction> &functions)
	{
		for (u32 i = 0; i < functions.Count(); ++i)
		{
			if (functions[i].m_Name.View() == name)
			{
				const SCompilerLocation	where(location);
				return ResolveCall(where, registry, domains, object, name, arguments, &functions[i].m_Overloads);
			}
		}
		return nullptr;
	}

	// Rewrites the arguments in place to match the parameter types of the chosen overload. A slot
	// is replaced only once its conversion has succeeded, but after a failure the slots before it
	// stay converted. Parameters beyond the given arguments are not touched.
	bool	CCompilerASTContext::ConvertCallArguments(SCompilerASTSymbolDomains &domains, TMemoryView<CCompilerASTNode*> arguments, TMemoryView<const SCompilerParamDecl> params)
	{
		for (u32 j = 0; j < arguments.Count() && j < params.Count(); ++j)
		{
			const u32	a = u32(params[j].m_Type);
			CCompilerASTNode	*arg = arguments[j]->Current();
			const u32	b = arg->Type();
			if (a == Compiler::kAutoTypeId || a == b)
				continue;
			if ((a & 0x60000000u) != 0 && s32(a) >= 0 && IsNative(b))
			{
				const s32	pa = BaseOf(this, a);
				const s32	pb = BaseOf(this, b);
				const s32	sa = Compiler::ScalarTypeOf(pa);
				if (Compiler::ScalarTypeOf(pb) != sa)
				{
					// A scalar is converted as a scalar and widened by the next step, while a
					// vector goes straight to the parameter type. An int for a float3 becomes a
					// float first and is then spread; an int3 needs this step only.
					const u32	target = Compiler::DimensionOf(pb) == 1 ? ScriptTypeOf(sa) : a;
					CCompilerASTNode	*conv = CCompilerASTNodeTypeConverter::Create(this, arg->Location(), arg, target);
					arg = conv != nullptr ? conv->Current()->DoPropagateTypes(domains) : nullptr;
					if (arg == nullptr)
						return false;
				}
				// Repeats the first component over the whole width. This suits scalars, the only
				// width change ConversionScore accepts; a float2 arriving here for a float4 would
				// become xxxx.
				if (Compiler::DimensionOf(BaseOf(this, arg->Type())) != Compiler::DimensionOf(pa))
				{
					CCompilerASTNode	*swz = CCompilerASTNodeVectorSwizzler::CreateFromIndices(this, arg->Location(), arg, Compiler::Swizzle_X, Compiler::DimensionOf(pa));
					arg = swz != nullptr ? swz->Current()->DoPropagateTypes(domains) : nullptr;
					if (arg == nullptr)
						return false;
				}
				arguments[j] = arg;
				continue;
			}
			// Reached when at least one side is not native, so it also serves a class argument
			// passed to a native parameter, through the argument's conversion operator.
			if (!ConvertArgumentToClass(domains, arguments[j], a))
				return false;
		}
		return true;
	}

	// Tries the target's constructor before the argument's conversion operator, and both need
	// exact types, so conversions are not chained. The argument is replaced only on success; when
	// neither exists the result is false without an error.
	bool	CCompilerASTContext::ConvertArgumentToClass(SCompilerASTSymbolDomains &domains, CCompilerASTNode *&argument, u32 target)
	{
		const CCompilerTypeLibrary	*lib = m_TypeLibrary.Get();
		if (lib == nullptr)
			return false;
		CCompilerASTNode	*arg = argument->Current();
		if (const SCompilerFunctionDecl *ctor = FindConstructor(lib->TypeClass(target), arg->Type()))
		{
			CCompilerASTNode	*args[1] = { arg };
			CCompilerASTNodeLocalConstruction	*c = CCompilerASTNodeLocalConstruction::Create(this, arg->Location(), nullptr, TMemoryView<CCompilerASTNode* const>(args, 1), target, 0);
			if (c == nullptr)
				return false;
			// The construction carries the binding word of the selected constructor before it is
			// typed, so type propagation already sees which declaration was chosen.
			c->SetDeclarationWord(u32(ctor->m_BindingWord));
			CCompilerASTNode	*typed = c->Current()->DoPropagateTypes(domains);
			if (typed == nullptr)
				return false;
			argument = typed;
			return true;
		}
		if (const SCompilerFunctionDecl *op = FindConversionOperator(lib->TypeClass(arg->Type()), target))
		{
			// The parameter and argument lists are empty because FindConversionOperator accepts
			// only operators without parameters; the value to convert is passed separately, ahead
			// of them.
			CCompilerASTNode	*call = CCompilerASTNodeCallFunction::Create(this, arg->Location(), CStringId("conversion_operator"), u32(op->m_ResultType), arg,
																		 TMemoryView<const SCompilerParamDecl>(), TMemoryView<CCompilerASTNode* const>(), op->m_CallFlags,
																		 CCompilerASTNodeCallFunction::SDeclWords::Of(*op));
			CCompilerASTNode	*typed = call != nullptr ? call->DoPropagateTypes(domains) : nullptr;
			if (typed == nullptr)
				return false;
			argument = typed;
			return true;
		}
		return false;
	}
}
