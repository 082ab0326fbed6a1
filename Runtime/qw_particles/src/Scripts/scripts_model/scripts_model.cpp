// The declaration toolkit of the script built-ins.
#include "ps_scripts_model.h"
#include "ps_nodegraph_frontend_output.h"

#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_basic.h"
#include "cp_type_library.h"
#include "kr_mem.h"

#include <bit>
#include <limits>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Gives the built-in modules one way to add namespaces, functions, constants,
			// variables and type classes to a compiler environment, along with small readers of IR
			// and build options for their hooks. CDeclarer looks types up in the environment's
			// type library and reports a missing piece as null, false or kInvalidTypeId, so
			// callers can chain steps and stop at the first failure. A function is declared in
			// order: Function adds the overload, Param and ContextParam append its parameters, and
			// SetHooks attaches the callbacks. Ranges are kept by pointer, so they come from the
			// shared constants here or from the environment's pool.
			struct SContextRow
			{
				const char	*m_Type;
				const char	*m_Variable;
				u32			m_Rate;
			};
			// The accessors below index this table with the context value itself, so the rows must
			// stand in the order of the Context_ enumerators.
			const SContextRow	kContexts[Context__Count] =
			{
				{ "SceneCtx", "SceneContext", Rate_PerFrame },
				{ "pCtxN", "ParticleContextN", Rate_PerFrame },
				{ "pCtxI", "ParticleContextI", Rate_PerInstance },
				{ "pCtxS", "ParticleContextS", Rate_PerParticle },
				{ "RandCtx", "RandContext", Rate_PerParticle },
			};

			// Indexed by the rate value. The bound of 5 in RateName has to follow when an entry is
			// added.
			const char	*const kRateNames[] = { "unknown", "constant", "per-frame", "per-instance", "per-particle" };

			SValueRange	FloatRange(float lo, float hi)
			{
				SValueRange	r = SValueRange::Floats(lo, hi);
				return r;
			}

			// These four last as long as the program, so the references returned by RangeUnit and
			// its siblings may be stored as pointers in symbols and hooks.
			const SValueRange	g_Unit = FloatRange(-1.0f, 1.0f);
			const SValueRange	g_Ratio = FloatRange(0.0f, 1.0f);
			const SValueRange	g_Positive = FloatRange(0.0f, std::numeric_limits<float>::infinity());
			const SValueRange	g_Unbounded = FloatRange(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());

			// Parent path "a.b" and name "c" give "a.b.c"; an empty parent path gives "c" with no
			// leading dot.
			CStringId	JoinedName(CStringId parentPath, CStringView name)
			{
				if (parentPath.Empty())
					return CStringId(name);
				CString	full = CString(parentPath.ToStringView());
				full += ".";
				full += CString(name);
				return CStringId(full.View());
			}
		}

		// Values past the table fall back to "unknown": RateName(7) gives the same text as
		// RateName(0).
		const char	*RateName(u32 rate) { return rate < 5 ? kRateNames[rate] : kRateNames[0]; }
		const char	*ContextTypeName(u32 context) { return context < Context__Count ? kContexts[context].m_Type : nullptr; }
		const char	*ContextVariableName(u32 context) { return context < Context__Count ? kContexts[context].m_Variable : nullptr; }
		u32			ContextRate(u32 context) { return context < Context__Count ? kContexts[context].m_Rate : Rate_Unknown; }

		const SValueRange	&RangeUnit() { return g_Unit; }
		const SValueRange	&RangeRatio() { return g_Ratio; }
		const SValueRange	&RangePositive() { return g_Positive; }
		const SValueRange	&RangeUnbounded() { return g_Unbounded; }

		// A range that holds exactly one value: the same raw bits are both bounds of all four
		// lanes, and both bounds are inclusive. For 5, Min and Max are {5, 5, 5, 5}. IntConstant
		// also relies on Min to carry the constant's value.
		SValueRange	PointRange(u32 bits)
		{
			SValueRange	r;
			for (u32 i = 0; i < 4; ++i)
			{
				r.Min[i] = bits;
				r.Max[i] = bits;
				r.MinInclusive[i] = 1;
				r.MaxInclusive[i] = 1;
			}
			return r;
		}

		// Overwrites the builder and all four binding slots, including those whose hook is null,
		// so anything set on them before is lost. The slots are untyped: a reader must know that 0
		// is the fold, 1 the expand, 2 the range function and 3 the fixed range. The fixed range
		// is stored by pointer and must outlive the declaration.
		void	SetHooks(SCompilerFunctionDecl &decl, const SHooks &hooks)
		{
			decl.m_Builder = hooks.m_Build;
			decl.m_Binding[0] = reinterpret_cast<void*>(hooks.m_Fold);
			decl.m_Binding[1] = reinterpret_cast<void*>(hooks.m_Expand);
			decl.m_Binding[2] = reinterpret_cast<void*>(hooks.m_Range);
			decl.m_Binding[3] = const_cast<SValueRange*>(hooks.m_StaticRange);
		}

		//----------------------------------------------------------------------------
		// CDeclarer

		CCompilerTypeLibrary	*CDeclarer::Library() const
		{
			return m_Environment.m_TypeLibrary.Get();
		}

		u32		CDeclarer::Type(CStringView name) const
		{
			const CCompilerTypeLibrary	*library = Library();
			return library != nullptr ? library->FindTypeId(name) : Compiler::kInvalidTypeId;
		}

		u32		CDeclarer::ValueType(s32 baseType) const
		{
			const CCompilerTypeLibrary	*library = Library();
			return library != nullptr ? library->TypeIdOfValueType(baseType) : Compiler::kInvalidTypeId;
		}

		CCompilerSymbolRegistry	*CDeclarer::CreateNamespace(CCompilerSymbolRegistry &parent, CStringView name, const char *help)
		{
			const CStringId	shortName(name);
			if (shortName.Empty())
				return nullptr;
			// Direct children of the root take their short name as full name; deeper ones get the
			// parent's path in front.
			const CStringId	fullName = &parent == Root() ? shortName : JoinedName(parent.Path(), name);
			return parent.CreateNamespace(shortName, fullName, help).Get();
		}

		CCompilerSymbolRegistry	*CDeclarer::Namespace(CCompilerSymbolRegistry &parent, CStringView name, const char *help)
		{
			const CStringId	shortName(name);
			if (shortName.Empty())
				return nullptr;
			// An existing namespace is returned as it is, and the help passed in is then ignored.
			if (CCompilerSymbolRegistry *found = parent.FindNamespace(shortName).Get())
				return found;
			return CreateNamespace(parent, name, help);
		}

		// Walks the path segment by segment, creating what is missing. For "a.b" the first pass
		// takes "a" with no help, and the second takes "b" with the help text. An empty segment,
		// as in "a..b", "a." or an empty path, makes Namespace return null and ends the walk with
		// null; namespaces created before that point stay.
		CCompilerSymbolRegistry	*CDeclarer::NamespacePath(CStringView dottedPath, const char *help)
		{
			CCompilerSymbolRegistry	*current = Root();
			const char	*data = dottedPath.Data();
			const u32	length = dottedPath.Length();
			u32			start = 0;
			// The test is start <= length, not <, so that an empty path or a trailing dot still
			// reaches Namespace as an empty name and is refused.
			while (current != nullptr && start <= length)
			{
				u32	end = start;
				while (end < length && data[end] != '.')
					++end;
				const bool	last = end >= length;
				current = Namespace(*current, CStringView(data + start, end - start), last ? help : nullptr);
				start = end + 1;
				if (last)
					break;
			}
			return current;
		}

		SCompilerFunctionDecl	*CDeclarer::Function(CCompilerSymbolRegistry &ns, CStringView name, const char *help, u32 resultType, u32 properties)
		{
			SCompilerFunctionDecl	*decl = ns.AddSymbolByName(name, help);
			if (decl == nullptr)
				return nullptr;
			// Param counts defaults upwards from here, so both the list and the count must start
			// empty. The result type is stored without a check and has to be a valid id already.
			decl->m_Params.Clean();
			decl->m_DefaultCount = 0;
			decl->m_ResultType = s32(resultType);
			decl->m_CallFlags = properties;
			return decl;
		}

		// Takes over defaultValue in every case: it ends up in the parameter or is destroyed on
		// failure, so the caller must not destroy it or use it for a second parameter. Parameters
		// are appended in call order.
		bool	CDeclarer::Param(SCompilerFunctionDecl &decl, u32 type, u32 flags, u32 semantics, CCompilerASTNode *defaultValue)
		{
			// An invalid type is refused before AddParam, so a failed type lookup does not
			// lengthen the signature.
			SCompilerParamDecl	*param = type != Compiler::kInvalidTypeId ? decl.AddParam(s32(type), flags) : nullptr;
			if (param == nullptr)
			{
				CCompilerASTNode::Destroy(defaultValue);
				return false;
			}
			param->m_Word = semantics;
			param->m_DefaultValue = defaultValue;
			if (defaultValue != nullptr)
				++decl.m_DefaultCount;
			return true;
		}

		bool	CDeclarer::Param(SCompilerFunctionDecl &decl, CStringView typeName, u32 flags, u32 semantics, CCompilerASTNode *defaultValue)
		{
			return Param(decl, Type(typeName), flags, semantics, defaultValue);
		}

		// Adds a parameter that a script can leave out, because its default is the name of the
		// matching context variable. The RandCtx row, for example, gives a parameter of type
		// RandCtx with the default RandContext.
		bool	CDeclarer::ContextParam(SCompilerFunctionDecl &decl, u32 context, u32 flags)
		{
			if (context >= Context__Count)
				return false;
			CCompilerASTNode	*def = CCompilerASTNodeSymbolName::Create(nullptr, SCompilerLocation(), CStringView(kContexts[context].m_Variable), false, nullptr);
			if (def == nullptr)
				return false;
			return Param(decl, Type(CStringView(kContexts[context].m_Type)), flags, 0, def);
		}

		const SValueRange	*CDeclarer::PooledRange(const SValueRange &range)
		{
			return m_Environment.m_RangePool.FindOrAdd(range);
		}

		bool	CDeclarer::IntConstant(CCompilerSymbolRegistry &ns, CStringView name, u32 value, const char *help)
		{
			const CStringId	id(name);
			if (id.Empty())
				return false;
			// A name that already exists counts as success and keeps its first value, even if the
			// new value differs.
			if (ns.FindSymbol(id) != kInvalidIndex)
				return true;
			// The symbol keeps a pointer to its range, so the local PointRange result has to go
			// into the environment's pool first.
			const SValueRange	*range = PooledRange(PointRange(value));
			const u32			type = ValueType(BaseType_Int);
			if (range == nullptr || type == Compiler::kInvalidTypeId)
				return false;
			SCompilerSymbol	symbol;
			symbol.m_Name = id;
			symbol.m_Type = type;
			symbol.m_Size = 4;
			symbol.m_Kind = Rate_Constant;
			symbol.m_Restrictions = 2;
			// The compiler reads the value from the first 16 bytes: the range's
			// minimum lanes.
			symbol.m_Value = range->Min;
			symbol.m_ValueRange = range;
			symbol.m_Help = help;
			return ns.AddSymbol(symbol) != kInvalidIndex;
		}

		// Unlike IntConstant, this does not look for an existing symbol of the same name before
		// adding one.
		bool	CDeclarer::Variable(CCompilerSymbolRegistry &ns, CStringView name, u32 type, u32 size, u32 rate, u32 access, const SValueRange *range, const char *help)
		{
			const CStringId	id(name);
			if (id.Empty() || type == Compiler::kInvalidTypeId)
				return false;
			SCompilerSymbol	symbol;
			symbol.m_Name = id;
			symbol.m_Type = type;
			symbol.m_Size = size;
			symbol.m_Kind = rate;
			// The compiler gives a read value the frequency of its symbol.
			symbol.m_Frequency = u8(rate);
			symbol.m_Restrictions = access;
			// Kept by pointer, not copied: pass a pooled range or a shared one such as
			// RangeUnit(), not a local.
			symbol.m_ValueRange = range;
			symbol.m_Help = help;
			return ns.AddSymbol(symbol) != kInvalidIndex;
		}

		CCompilerTypeClass	*CDeclarer::TypeClass(CStringView name)
		{
			CCompilerTypeLibrary	*library = Library();
			if (library == nullptr)
				return nullptr;
			const PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
			// Only an id below kVoidTypeId counts as a registered class; anything from there up is
			// treated as failure.
			if (cls == nullptr || library->RegisterType(name, cls, nullptr) >= Compiler::kVoidTypeId)
				return nullptr;
			// The library holds the class from here on.
			return cls.Get();
		}

		bool	CDeclarer::ClassConstant(CCompilerTypeClass &typeClass, CStringView name, s32 value, const char *help)
		{
			const u32	type = ValueType(BaseType_Int);
			CCompilerTypeClass::SMember	*member = type != Compiler::kInvalidTypeId ? typeClass.AddMember(name, type) : nullptr;
			if (member == nullptr)
				return false;
			// The value sits in the first lane as raw bits, so -1 is stored as 0xFFFFFFFF.
			member->m_Value[0] = u32(value);
			if (help != nullptr)
				member->m_Help = CString(help);
			return true;
		}

		CCompilerASTNode	*CDeclarer::IntNode(u32 count, const s32 *values) const
		{
			if (count == 0 || count > 4)
				return nullptr;
			// Relies on the int vector types following BaseType_Int one by one: a count of 3
			// selects BaseType_Int + 2. This is why counts outside 1 to 4 are refused first.
			// FloatNode does the same from BaseType_Float.
			const u32	type = ValueType(s32(BaseType_Int + count - 1));
			return type != Compiler::kInvalidTypeId ? CCompilerASTNodeConstant<s32>::Create(nullptr, SCompilerLocation(), type, count, values) : nullptr;
		}

		CCompilerASTNode	*CDeclarer::FloatNode(u32 count, const float *values) const
		{
			if (count == 0 || count > 4)
				return nullptr;
			const u32	type = ValueType(s32(BaseType_Float + count - 1));
			return type != Compiler::kInvalidTypeId ? CCompilerASTNodeConstant<float>::Create(nullptr, SCompilerLocation(), type, count, values) : nullptr;
		}

		CCompilerASTNode	*CDeclarer::BoolNode(bool value) const
		{
			const u32	type = ValueType(BaseType_Bool);
			// Bool constants use byte lanes, and the value is written as exactly 0 or 1.
			const u8	lane = value ? 1 : 0;
			return type != Compiler::kInvalidTypeId ? CCompilerASTNodeConstant<u8>::Create(nullptr, SCompilerLocation(), type, 1, &lane) : nullptr;
		}

		//----------------------------------------------------------------------------

		const Compiler::IR::SOp_Generic	*CallAt(const CCompilerIRFunctionEditor &editor, u32 position, u32 argumentCount)
		{
			const Compiler::IR::CFunction	*fn = editor.Function();
			if (fn == nullptr || position >= fn->Count())
				return nullptr;
			const Compiler::IR::SOp_Generic	&op = fn->At(position);
			if (op.m_Opcode != Compiler::IR::Opcode_FunctionCall)
				return nullptr;
			// Passing kInvalidIndex as the count accepts a call with any number of operands;
			// otherwise the count must match exactly.
			return argumentCount == kInvalidIndex || op.OperandCount() == argumentCount ? &op : nullptr;
		}

		const u32	*ConstantLanes(const CCompilerIRFunctionEditor &editor, Compiler::IR::CRegID reg)
		{
			const CCompilerIR	*ir = editor.IR();
			// Resolved before the constant test, so a register that the editor maps to a constant
			// is recognised too. The result points into the IR's constant pool and is not a copy.
			const Compiler::IR::CRegID	r = editor.ResolveRegister(reg);
			if (ir == nullptr || !r.IsConstant() || r.Index() >= ir->ConstantCount())
				return nullptr;
			return ir->Constants()[r.Index()].m_Lanes;
		}

		const Nodegraph::CFrontendOutput	*LayerCompileStateOf(const SIROptimizerOptions &options)
		{
			// The cast is unchecked, so it holds only for options whose m_Output is a
			// Nodegraph::CFrontendOutput. A null output stays null, which BuildOptionsOf and
			// BuildArgsOf test for.
			return static_cast<const Nodegraph::CFrontendOutput*>(options.m_Output);
		}

		const SEffectBuildOptions	*BuildOptionsOf(const SIROptimizerOptions &options)
		{
			const Nodegraph::CFrontendOutput	*state = LayerCompileStateOf(options);
			return state != nullptr ? state->m_BuildOptions : nullptr;
		}

		const SDescriptorBuildArgs	*BuildArgsOf(const SIROptimizerOptions &options)
		{
			const Nodegraph::CFrontendOutput	*state = LayerCompileStateOf(options);
			return state != nullptr ? state->m_BuildArgs : nullptr;
		}

		bool	RegisterParseHandler(SCompilerEnvironment &environment, CStringView keyword, bool requiresParenthesis, FCompilerKeywordParser handler)
		{
			return environment.AddKeyword(keyword, requiresParenthesis, handler);
		}

		// Scope "s", name "a.f" and parameters of types T and U give "s:a.f_T_U"; an empty scope
		// leaves out the colon as well. Every declared parameter counts, context parameters
		// included, while the result type does not, so overloads that differ only in their result
		// share a name.
		CString	LinkName(const CCompilerTypeLibrary &library, CStringView scope, CStringView fullName, const SCompilerFunctionDecl &decl)
		{
			CString	name;
			if (!scope.Empty())
			{
				name += CString(scope);
				name += ":";
			}
			name += CString(fullName);
			for (const SCompilerParamDecl &p : decl.m_Params)
			{
				name += "_";
				name += library.TypeName(u32(p.m_Type));
			}
			return name;
		}
	}
}
