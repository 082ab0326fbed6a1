// The declarations of the spatial-layer type and its methods.
#include "ps_scripts_spatial.h"
#include "ps_scripts_model.h"

#include "cp_type_library.h"
#include "cp_ir_value_range.h"

#include "kr_profiler_scope.h"

#include <cstdio>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Append stores a pointer to the help text, so these strings need static storage.
			const char	kInternal[] = "INTERNAL, do not call directly.";
			const char	kNoHelp[] = "";
			constexpr u32	V = ParamFlag_Varying;
			// kWrite is the same set without Property_Foldable, so a payload write is not declared
			// as foldable. The hooks repeat 0x2c as kQueryProperties for the calls they rewrite,
			// so the two values have to change together.
			constexpr u32	kQuery = Property_Foldable | Property_ReadOnlyObject | Property_VaryingResult;	// 0x2c
			constexpr u32	kWrite = Property_ReadOnlyObject | Property_VaryingResult;							// 0x28

			// Fill compares these values with ==, so they are not bit flags: Ctx_SceneInstance is
			// 3 but does not include Ctx_Particle.
			enum EContexts : u32 { Ctx_None = 0, Ctx_Scene = 1, Ctx_Particle = 2, Ctx_SceneInstance = 3 };

			// Type ids resolved once by DeclareSpatialLayerBuiltins and passed down by reference,
			// so every declaration uses the same ids.
			struct STypes
			{
				u32	m_Int, m_Float, m_Float3, m_Curve, m_Bool;
			};

			// One signature, written as a braced list. Each parameter is a type id with its flags,
			// V for varying or 0. The initializer_list does not own its pairs, so an overload must
			// be used while the braces' array still lives; Fill reads it out at once.
			struct SOverload
			{
				u32					m_Result;
				std::initializer_list<std::pair<u32, u32>>	m_Params;
				u32					m_Contexts;
				u32					m_Properties;
				SHooks				m_Hooks;
			};

			// Adds methods to one class in two steps: Append makes the named record, Overload adds
			// a signature to it. Methods are handed around as indices because the array can be
			// reallocated while it grows, which would leave a reference dangling. A false result
			// is passed up through the callers and ends the whole declaration.
			class CMethods
			{
			public:
				CMethods(CDeclarer &d, CCompilerTypeClass &cls) : m_D(d), m_Class(cls) {}

				// A new method record (name, help) with no overload: its index.
				u32		Append(const char *name, const char *help)
				{
					TArray<CCompilerTypeClass::SMemberFunction>	&methods = m_Class.MemberFunctions();
					const u32	n = methods.Count();
					// Grows only when full, by about half plus 9: 0, 8, 21, 41, 71, 116. The u64
					// cast keeps the addition from wrapping.
					if (n == methods.Capacity() && !methods.Reserve(n == 0 ? 8 : u64(n) + (n + 1) / 2 + 9))
						return kInvalidIndex;
					const u32	i = methods.Emplace();
					if (i == kInvalidIndex)
						return kInvalidIndex;
					methods[i].m_Name = CString(name);
					// The help is kept as an address and a length, not as a string of its own, so
					// the text must outlive the class.
					methods[i].m_Words[0] = u64(ureg(help));
					methods[i].m_Words[1] = __builtin_strlen(help);
					return i;
				}
				bool	Overload(u32 method, const SOverload &o)
				{
					// Takes the failure of a nested Append, which lets Add chain the two calls
					// without a check between them.
					if (method == kInvalidIndex)
						return false;
					SCompilerFunctionDecl	*decl = m_Class.MemberFunctions()[method].m_Overloads.Append();
					return decl != nullptr && Fill(*decl, o);
				}
				// A method with its one overload.
				bool	Add(const char *name, const char *help, const SOverload &o) { return Overload(Append(name, help), o); }

			private:
				bool	Fill(SCompilerFunctionDecl &decl, const SOverload &o)
				{
					decl.m_ResultType = s32(o.m_Result);
					decl.m_CallFlags = o.m_Properties;
					for (const auto &p : o.m_Params)
					{
						if (!m_D.Param(decl, p.first, p.second))
							return false;
					}
					// Context parameters follow the declared ones, the scene before the instance.
					// The folds and expansions count operands with them included: a query with
					// three declared parameters and Ctx_Scene arrives with 4, a kernel query with
					// four and Ctx_SceneInstance with 6.
					if ((o.m_Contexts == Ctx_Scene || o.m_Contexts == Ctx_SceneInstance) && !m_D.ContextParam(decl, Context_Scene, 0))
						return false;
					if (o.m_Contexts == Ctx_SceneInstance && !m_D.ContextParam(decl, Context_Instance, V))
						return false;
					if (o.m_Contexts == Ctx_Particle && !m_D.ContextParam(decl, Context_Particle, V))
						return false;
					SetHooks(decl, o.m_Hooks);
					return true;
				}

				CDeclarer			&m_D;
				CCompilerTypeClass	&m_Class;
			};

			// Hooks for a method that stays a call in the IR: the fold may replace it with a
			// constant, the expansion may rewrite it, and the range bounds its result.
			SHooks	Fold(FSpatialFold *fold, FSpatialExpand *expand = nullptr, const SValueRange *range = nullptr)
			{
				SHooks	h;
				h.m_Fold = fold;
				h.m_Expand = expand;
				h.m_StaticRange = range;
				return h;
			}

			// Hooks for a method replaced by another expression while the syntax tree is built.
			SHooks	Build(FSpatialBuild *build)
			{
				SHooks	h;
				h.m_Build = build;
				return h;
			}

			// The build hooks turn these into comparisons on neighborCount, countInCell and
			// neighborCount2, which they name by string. Renaming one of those methods means
			// changing the hooks as well.
			bool	DeclareBooleans(CMethods &m, const STypes &t)
			{
				return m.Add("hasData", kInternal, { t.m_Bool, { { t.m_Float3, V }, { t.m_Float, V } }, Ctx_None, kQuery, Build(&BuildSpatialHasData) }) &&
					   m.Add("hasDataInCell", kInternal, { t.m_Bool, { { t.m_Float3, V }, { t.m_Int, V } }, Ctx_None, kQuery, Build(&BuildSpatialHasDataInCell) }) &&
					   m.Add("hasDataClosest", kInternal, { t.m_Bool, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Int, 0 } }, Ctx_None, kQuery,
														   Build(&BuildSpatialHasDataClosest) }) &&
					   m.Add("hasDataClosest2", kInternal, { t.m_Bool, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Float, V } }, Ctx_None, kQuery,
															Build(&BuildSpatialHasDataClosest2) });
			}

			// Declares the typed queries for one suffix, such as closestF3 for 'F' and 3. Here p
			// is the type of the plain queries and k that of the kernel queries, which is float
			// for both letters: sumKernelI2 returns a float2.
			bool	DeclareVariant(CDeclarer &d, CMethods &m, const STypes &t, char letter, u32 count)
			{
				const s32	scalar = letter == 'F' ? BaseType_Float : BaseType_Int;
				const u32	p = d.ValueType(Compiler::VectorTypeOf(scalar, count).m_TypeID);
				const u32	k = d.ValueType(Compiler::VectorTypeOf(BaseType_Float, count).m_TypeID);
				if (p == Compiler::kInvalidTypeId || k == Compiler::kInvalidTypeId)
					return false;
				char	name[32];
				// Each call overwrites the one buffer, so a returned name is good only until the
				// next call. The longest, averageKernelF4, takes 16 of the 32 bytes with its
				// terminator.
				const auto	named = [&](const char *base) -> const char* { snprintf(name, sizeof(name), "%s%c%u", base, letter, count); return name; };
				const SOverload	query = { p, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Int, 0 } }, Ctx_Scene, kQuery, Fold(&SpatialFoldQuery) };

				// Both signatures of closest share one method record, so Append runs once and its
				// index is used twice.
				const u32	closest = m.Append(named("closest"), kInternal);
				if (!m.Overload(closest, query) ||
					!m.Overload(closest, { p, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Int, 0 }, { t.m_Int, 0 }, { t.m_Int, 0 }, { t.m_Int, 0 } }, Ctx_Scene, kQuery,
										   Fold(&SpatialFoldClosestNth, &SpatialClosestNthExpand) }))
					return false;
				if (!m.Add(named("closest2"), kInternal, { p, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Float, V }, { t.m_Int, 0 } }, Ctx_Scene, kQuery,
														   Fold(&SpatialFoldClosest2, &SpatialClosest2Expand) }) ||
					!m.Add(named("getFromCell"), kInternal, { p, { { t.m_Float3, V }, { t.m_Int, V }, { t.m_Int, 0 } }, Ctx_Scene, kQuery,
															  Fold(&SpatialFoldGetFromCell) }))
					return false;
				for (const char *base : { "sum", "average", "min", "max" })
				{
					if (!m.Add(named(base), kInternal, query))
						return false;
				}
				// The order is fixed by SpatialKernelExpand, which reads the curve as operand 2
				// and finds the scene and instance contexts at 4 and 5.
				const std::initializer_list<std::pair<u32, u32>>	kernel = { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Curve, 0 }, { t.m_Int, 0 } };
				return m.Add(named("sumKernel"), kInternal, { k, kernel, Ctx_SceneInstance, kQuery, Fold(&SpatialFoldKernel, &SpatialSumKernelExpand) }) &&
					   m.Add(named("averageKernel"), kInternal, { k, kernel, Ctx_SceneInstance, kQuery, Fold(&SpatialFoldKernel, &SpatialAverageKernelExpand) });
			}

			bool	DeclareMethods(CDeclarer &d, CCompilerTypeClass &cls, const STypes &t)
			{
				CMethods	m(d, cls);
				// Tells the optimizer that a count is never negative.
				const SValueRange	*counts = &kRange_IntNonNegative;
				if (!m.Add("neighborCount", kInternal, { t.m_Int, { { t.m_Float3, V }, { t.m_Float, V } }, Ctx_None, kQuery, Fold(&SpatialFoldNeighborCount, nullptr, counts) }) ||
					!m.Add("neighborCount2", kNoHelp, { t.m_Int, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Float, V } }, Ctx_None, kQuery,
														Fold(&SpatialFoldNeighborCount2, &SpatialNeighborCount2Expand, counts) }) ||
					!m.Add("countInCell", kNoHelp, { t.m_Int, { { t.m_Float3, V } }, Ctx_None, kQuery, Fold(nullptr, nullptr, counts) }) ||
					!m.Add("allocatePayload", kInternal, { t.m_Int, {}, Ctx_Particle, kWrite, SHooks() }))
					return false;
				// One method with eight overloads, float to float4 and int to int4, told apart by
				// the type of the second parameter.
				const u32	append = m.Append("appendPayloadSL", kInternal);
				for (s32 scalar : { BaseType_Float, BaseType_Int })
				{
					for (u32 n = 1; n <= 4; ++n)
					{
						const u32	type = d.ValueType(Compiler::VectorTypeOf(scalar, n).m_TypeID);
						if (!m.Overload(append, { t.m_Int, { { t.m_Int, V }, { type, V }, { t.m_Int, 0 } }, Ctx_Particle, kWrite, SHooks() }))
							return false;
					}
				}
				if (!m.Add("insert", kInternal, { Compiler::kVoidTypeId, { { t.m_Int, V }, { t.m_Float3, V } }, Ctx_Particle, Property_StageBound, SHooks() }) ||
					!m.Add("sumDirectionalF3", kInternal, { t.m_Float3, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Int, 0 } }, Ctx_Scene, kQuery,
															Fold(&SpatialFoldSumDirectional) }) ||
					!m.Add("sumDirectionalKernelF3", kInternal, { t.m_Float3, { { t.m_Float3, V }, { t.m_Float, V }, { t.m_Curve, 0 }, { t.m_Int, 0 } },
																  Ctx_SceneInstance, kQuery, Fold(&SpatialFoldKernel, &SpatialSumKernelExpand) }))
					return false;
				// Puts the four boolean methods right after the F1 group, and only once over the
				// eight passes.
				bool	first = true;
				for (char letter : { 'F', 'I' })
				{
					for (u32 n = 1; n <= 4; ++n)
					{
						if (!DeclareVariant(d, m, t, letter, n))
							return false;
						if (first && !DeclareBooleans(m, t))
							return false;
						first = false;
					}
				}
				return true;
			}
		}

		// Returns true if the type is already registered, so a repeated call adds nothing. The
		// curve and context types must exist beforehand; they are looked up before the class is
		// created, so a missing one fails without registering it.
		bool	DeclareSpatialLayerBuiltins(SCompilerEnvironment &environment)
		{
			QW_PROFILE_SCOPE("Declare spatial layers");
			CDeclarer	d(environment);
			CCompilerTypeLibrary	*lib = d.Library();
			if (lib == nullptr)
				return false;
			STypes	t;
			t.m_Curve = d.Type("samplerCurve1");
			if (t.m_Curve == Compiler::kInvalidTypeId || d.Type("SceneCtx") == Compiler::kInvalidTypeId || d.Type("pCtxI") == Compiler::kInvalidTypeId)
				return false;
			if (d.Type("SpatialLayerType") != Compiler::kInvalidTypeId)
				return true;
			t.m_Int = d.ValueType(BaseType_Int);
			t.m_Float = d.ValueType(BaseType_Float);
			t.m_Float3 = d.ValueType(BaseType_Float3);
			t.m_Bool = d.ValueType(BaseType_Bool);
			if (d.Type("pCtxS") == Compiler::kInvalidTypeId)
				return false;
			PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
			// The class is registered empty and gets its methods afterwards through the same
			// object.
			if (cls == nullptr || lib->RegisterType(CStringView("SpatialLayerType"), cls, nullptr) == Compiler::kInvalidTypeId)
				return false;
			return DeclareMethods(d, *cls, t);
		}
	}
}
